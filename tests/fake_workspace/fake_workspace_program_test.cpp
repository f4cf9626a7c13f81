// The fake workspace service as a program: its origin line, scripted answers from a file, default answers,
// the request log file, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "child_process.h"
#include "fake_workspace/fake_workspace.h"
#include "http/client.h"
#include "temp_dir.h"

using namespace std::chrono_literals;

namespace {

// Runs the program as a child and checks it only from outside: its first output line, its HTTPS
// answers, its log file and its exit status.
TEST(FakeWorkspaceProgram, ServesScriptedAndDefaultAnswersAndLogsEveryRequest) {
    quorix::testing::TempDir dir;
    quorix::testing::write_bytes(dir / "answers.json",
                                 R"([{"method":"GET","path":"/hello","status":418,"headers":{"X-Test":"1"},)"
                                 R"("body":{"a":1}}])");
    veska::test::SpawnOptions options;
    options.program = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-fake-workspace";
    options.args = {"--folder", dir.file("service"), "--answers", dir.file("answers.json")};
    auto child = veska::test::ChildProcess::spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    // main prints the origin only after the authority is made and the answers are loaded, so once
    // this line arrives ca.pem exists and the server is listening.
    const auto origin = child.value()->read_line(20s);
    ASSERT_TRUE(origin.ok()) << origin.error() << child.value()->stderr_text();
    EXPECT_TRUE(origin.value().starts_with("https://127.0.0.1:"));

    // Set before the runtime below is created, so that no worker thread can read the environment
    // while it changes.
    quorix::testing::ScopedEnv trust("SSL_CERT_FILE", dir.file("service/ca.pem"));
    quorix::async::Runtime runtime({.workers = 1, .blocking_threads = 1});
    auto client = quorix::http::Client::create({.total_timeout = 10s});
    ASSERT_TRUE(client.ok());
    const auto fetch = [&](std::string path) {
        return runtime.block_on([&]() -> quorix::async::Task<std::string> {
            quorix::http::Request request{.url = origin.value() + path};
            auto response = co_await client->send(std::move(request));
            if (!response) co_return response.error();
            auto body = co_await response->read_to_end(1000);
            co_return std::to_string(response->status()) + " " + response->header("X-Test").value_or("-") + " " +
                body.value();
        }());
    };
    // The scripted path is /hello, since routes are matched without the query, and the JSON body
    // comes back in its compact dump.
    EXPECT_EQ(fetch("/hello?x=1"), R"(418 1 {"a":1})");
    // Nothing is scripted here, so the default service answers; the request carries no bearer
    // token.
    EXPECT_EQ(fetch("/api/v1/workspace"), R"(401 - {"error":"unauthorized"})");

    const std::string log = quorix::testing::read_bytes(dir / "service/requests.jsonl");
    const auto first = nlohmann::json::parse(log.substr(0, log.find('\n')));
    EXPECT_EQ(first["method"], "GET");
    EXPECT_EQ(first["target"], "/hello?x=1");
    // One line for each of the two fetches; a request is logged before its answer is written, so
    // both are already there.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);

    child.value()->kill(SIGTERM);
    const auto exit = child.value()->wait(10s);
    ASSERT_TRUE(exit.has_value());
    // The program blocks SIGTERM and takes it with sigwait, so it returns from main instead of
    // dying by the signal.
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->code, 0);
}

}  // namespace
