// What the computer-use tests on a real X display share: windows of other processes (quorix-x11-test-window
// as a child), and the server on the display with clocks the test moves, reached over HTTP as a client would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "computer_service/computer_server.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "x11_windows/x11_window_system.h"

namespace quorix::testing {

using namespace std::chrono_literals;

// A window of another process.
struct Client {
    std::unique_ptr<veska::test::ChildProcess> process;
    unsigned long id = 0;
    std::string target_id() const { return "window:" + std::to_string(id); }
};

// Starts quorix-x11-test-window with the arguments; fails the test when no window comes up.
inline Client open_client(std::vector<std::string> args) {
    veska::test::SpawnOptions options;
    options.program = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-x11-test-window";
    std::string described;
    for (const auto &arg : args) described += " " + arg;
    options.args = std::move(args);
    auto child = veska::test::ChildProcess::spawn(options);
    if (!child) {
        ADD_FAILURE() << child.error();
        return {};
    }
    auto line = (*child)->read_line(45s);
    if (!line) {
        ADD_FAILURE() << "no window for" << described << ": " << line.error() << " " << (*child)->stderr_text();
        return {};
    }
    return Client{std::move(*child), std::stoul(*line)};
}

// Closes the client's window (its program ends with its standard input) and waits until it has ended.
inline void close_client(Client &client) {
    client.process->close_stdin();
    EXPECT_TRUE(client.process->wait(20s)) << "the test window did not close";
}

// The monotonic clock stands still unless the test moves it; the wall clock runs, unless the test fixes it.
struct TestClocks {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> monotonic_offset_ms{0};
    std::atomic<std::int64_t> fixed_wall_ms{0};  // 0: the real wall clock

    void advance(std::chrono::milliseconds by) { monotonic_offset_ms += by.count(); }

    computer::ServiceClocks clocks() {
        computer::ServiceClocks out;
        out.monotonic = [this] {
            return start + std::chrono::milliseconds(monotonic_offset_ms.load());
        };
        out.wall = [this] {
            const auto fixed = fixed_wall_ms.load();
            return fixed == 0 ? std::chrono::system_clock::now()
                              : std::chrono::system_clock::time_point(std::chrono::milliseconds(fixed));
        };
        return out;
    }
};

// The server on this test's display, with the test's clocks.
class X11ServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (server) runtime.block_on(server->stop());
    }

    // Starts (or restarts) the server with these route options; the clocks are always the test's.
    void launch(computer::RouteOptions routes = {}, x11::X11Options x11_options = {}) {
        if (server) runtime.block_on(server->stop());
        server.reset();
        computer::ComputerHost host;
        host.windows = std::make_shared<x11::X11WindowSystem>(std::move(x11_options));
        host.post_to_main = main_thread.poster();
        host.runtime = &runtime;
        routes.clocks = clocks.clocks();
        computer::ComputerServerOptions options;
        options.routes = std::move(routes);
        auto launched = runtime.block_on(computer::launch_computer_server(std::move(host), std::move(options)));
        ASSERT_TRUE(launched.ok()) << launched.error();
        server.emplace(std::move(launched.value()));
    }

    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
    }

    std::string bearer() const { return "Authorization: Bearer " + server->token() + "\r\n"; }

    // A POST with the token and a JSON body.
    HttpReply post(const std::string &path, const nlohmann::json &body, std::string headers = "") {
        if (headers.empty()) headers = bearer();
        return exchange(post_request(path, headers + "Content-Type: application/json\r\n", body.dump()));
    }

    HttpReply exchange(const std::string &request) {
        auto reply = http_exchange(port(), request, 60s);
        EXPECT_TRUE(reply.ok()) << (reply ? "" : reply.error());
        return reply ? std::move(reply.value()) : HttpReply{};
    }

    static nlohmann::json json_of(const HttpReply &reply) {
        return nlohmann::json::parse(reply.body(), nullptr, false);
    }

    static std::string error_of(const HttpReply &reply) {
        const auto body = json_of(reply);
        return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : reply.body();
    }

    // The lease's id, or empty when the server refused it (a test failure).
    std::string lease(const std::string &session, const std::string &target) {
        auto reply = post("/v1/leases", {{"sessionId", session}, {"targetId", target}});
        EXPECT_EQ(reply.status, 200u) << reply.body();
        const auto body = json_of(reply);
        return body.is_object() && body.contains("leaseId") ? body["leaseId"].get<std::string>() : "";
    }

    HttpReply observe(const std::string &session, const std::string &lease_id) {
        return post("/v1/observe", {{"sessionId", session}, {"leaseId", lease_id}});
    }

    nlohmann::json targets() {
        auto reply = exchange(get_request("/v1/targets", bearer()));
        EXPECT_EQ(reply.status, 200u) << reply.body();
        const auto body = json_of(reply);
        return body.is_object() ? body["targets"] : nlohmann::json::array();
    }

    static std::optional<nlohmann::json> find(const nlohmann::json &list, const std::string &target_id) {
        for (const auto &target : list)
            if (target["targetId"] == target_id) return target;
        return std::nullopt;
    }

    // Waits until the window is listed (or, with listed false, no longer listed); the target when listed.
    std::optional<nlohmann::json> wait_listed(const std::string &target_id, bool listed = true) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            auto found = find(targets(), target_id);
            if (found.has_value() == listed || std::chrono::steady_clock::now() > deadline) return found;
            std::this_thread::sleep_for(20ms);
        }
    }

    async::Runtime runtime{{.workers = 4, .blocking_threads = 4}};
    TestMainThread main_thread;
    TestClocks clocks;
    std::optional<computer::ComputerServer> server;
};

}  // namespace quorix::testing
