// The fake engine's own script features, driven line by line as the desktop would, so that the tests that
// rely on it can trust what it plays.
#include "child_process.h"
#include "fake_engine.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quorix::testing::FakeEngine;
using veska::test::ChildProcess;
using veska::test::SpawnOptions;

namespace {

TEST(FakeEngine, PlaysItsScriptAndLogsWhatHappened) {
    // The constructor sets the environment variables through which the program finds this script,
    // so the object must exist before the spawn. The doubled backslash keeps \x41 as four
    // characters in the script; the fake turns them into "A".
    FakeEngine fake("stderr starting \\x41\n"
                    "ready\n"
                    "on turn\nreply 1\non turn\nstdout {\"id\":\"$ID\",\"raw\":\"\\xff\"}\nstderr second\n"
                    "on turn\nerror third\n");
    SpawnOptions options;
    options.program = FakeEngine::program();
    options.args = {"--db", "a b"};
    auto spawned = ChildProcess::spawn(options);
    ASSERT_TRUE(spawned) << spawned.error();
    auto &engine = **spawned;
    EXPECT_EQ(engine.read_line(10s).value(),
              R"({"event":"engine.ready","payload":{"capabilities":["capture-system"],"engine_version":"0.0.0-fake","protocol_version":0},"seq":1,"v":0})");

    // Replies are compared as exact text, with keys in the alphabetical order nlohmann::json dumps
    // them. The three "turn" blocks are used up in order: d1 gets 1, d2 the raw line with a byte
    // that is not UTF-8, d3 the error, and d4 the same error because the last block stays.
    // Shutdown comes last since the fake exits after answering it.
    const struct {
        const char *request;
        const char *reply;
    } exchanges[] = {
        {R"({"id":"d1","method":"turn"})", R"({"id":"d1","ok":true,"result":1,"v":0})"},
        {R"({"id":"d2","method":"turn"})", "{\"id\":\"d2\",\"raw\":\"\xff\"}"},
        {R"({"id":"d3","method":"turn"})", R"({"error":{"code":"internal","message":"third"},"id":"d3","ok":false,"v":0})"},
        {R"({"id":"d4","method":"turn"})", R"({"error":{"code":"internal","message":"third"},"id":"d4","ok":false,"v":0})"},
        {R"({"id":"d5","method":"engine.hello"})", R"({"id":"d5","ok":true,"result":{"capabilities":[],"protocol_version":0},"v":0})"},
        {R"({"id":"d6","method":"x.y"})",
         R"({"error":{"code":"internal","message":"method x.y is not available in this engine build"},"id":"d6","ok":false,"v":0})"},
        {"not a request", R"({"error":{"code":"internal","message":"invalid request"},"id":"","ok":false,"v":0})"},
        {R"({"id":"d7","method":"engine.shutdown"})", R"({"id":"d7","ok":true,"result":{"flushed":true},"v":0})"},
    };
    for (const auto &e : exchanges) {
        ASSERT_TRUE(engine.send_line(e.request));
        EXPECT_EQ(engine.read_line(10s).value(), e.reply) << e.request;
    }
    // The fake logs its exit entry just before it ends, so the log is read only after this wait.
    auto status = engine.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(engine.stderr_text(), "starting A\nsecond\n");

    const auto log = fake.log();
    // Two entries for the start and its arguments, one per request and one for the exit: 2 + 8 + 1
    // = 11.
    ASSERT_EQ(log.size(), 2 + std::size(exchanges) + 1);
    EXPECT_EQ(log[0], "start " + std::to_string(engine.pid()));
    EXPECT_EQ(log[1], R"(argv ["--db","a b"])");
    EXPECT_EQ(log[2], std::string("stdin ") + exchanges[0].request);
    EXPECT_EQ(log.back(), "exit 0");
}

TEST(FakeEngine, HangsUntilItsInputEnds) {
    // A script without "ready" replaces the default start section, and "hang" there keeps the fake
    // from reaching its answering loop.
    FakeEngine fake("hang\n");
    SpawnOptions options;
    options.program = FakeEngine::program();
    auto spawned = ChildProcess::spawn(options);
    ASSERT_TRUE(spawned) << spawned.error();
    auto &engine = **spawned;
    ASSERT_TRUE(engine.send_line("anything"));
    EXPECT_FALSE(engine.read_line(100ms)) << "no readiness line, no answer";
    // End of input is what lets the hanging read loop finish with status 0; without it the wait
    // below would run out.
    engine.close_stdin();
    auto status = engine.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // The unanswered line is still logged.
    EXPECT_EQ(fake.stdin_lines(), std::vector<std::string>{"anything"});
}

}  // namespace
