// Shutdown at application exit: engine.shutdown for a live engine, a short wait for its exit, a kill after
// that; nothing to do for an empty slot.
#include "recorder_harness.h"

#include "fake_engine.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;
using quorix::testing::FakeEngine;
using quorix::testing::RecorderHarness;
using quorix::testing::quick_options;

namespace {

TEST(EngineShutdown, AnEmptySlotReturnsAtOnceAndTwiceIsHarmless) {
    FakeEngine fake;
    RecorderHarness recorder;
    recorder.shutdown();
    recorder.shutdown();
    EXPECT_TRUE(fake.starts().empty()) << "shutdown starts nothing";

    // With an engine in the slot, the first shutdown ends it and empties the slot. The second
    // finds nothing to do, so a single exit is recorded.
    ASSERT_TRUE(recorder.ensure());
    recorder.shutdown();
    recorder.shutdown();
    EXPECT_EQ(fake.entries("exit"), std::vector<std::string>{"0"});
}

// One way an engine can behave at shutdown. When `asked` is false the test makes the engine exit
// beforehand, so `code` is then the status of that earlier exit.
struct ShutdownCase {
    const char *name;
    std::string script;
    bool asked;   // engine.shutdown was sent
    int code;     // the exit status, or -1 when it had to be killed
};

TEST(EngineShutdown, TheEngineIsAskedGivenItsGraceAndKilledAfterIt) {
    const ShutdownCase cases[] = {
        {"exits after its reply", "ready\n", true, 0},
        {"exits without a reply", "ready\non engine.shutdown\nexit 0\n", true, 0},
        {"replies and keeps running", "ready\non engine.shutdown\nreply {\"flushed\":true}\n", true, -1},
        {"never replies", "ready\non engine.shutdown\nsilent\n", true, -1},
        {"already dead", "ready\non die\nexit 5\n", false, 5},
    };
    // Short limits keep the stubborn cases quick: the request limit bounds the wait for an answer,
    // and the grace bounds the wait for the exit before the kill.
    auto options = quick_options();
    options.request_timeout = 300ms;
    options.exit_grace = 200ms;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        RecorderHarness recorder(options);
        auto connection = recorder.ensure();
        ASSERT_TRUE(connection) << connection.error();
        // The request fails because the engine exits with 5 instead of answering. The dead
        // connection is still in the slot when shutdown runs.
        if (!c.asked) {
            ASSERT_FALSE(recorder.request(*connection, "die"));
            ASSERT_FALSE((*connection)->alive());
        }
        recorder.shutdown();

        // Taken before the ensure at the end of the loop, which starts another engine on the same
        // fake. The greeting used desktop-1, so a shutdown request sent next is desktop-2.
        const auto lines = fake.stdin_lines();
        const std::string ask = R"({"id":"desktop-2","method":"engine.shutdown","params":{},"v":0})";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), ask), c.asked ? 1 : 0);
        auto status = (*connection)->exit_status();
        ASSERT_TRUE(status) << "ended and reaped when shutdown returns";
        // A killed process has a signal and no exit code of its own; -1 cannot be mistaken for a
        // real exit code, as those are not negative.
        if (c.code < 0) {
            EXPECT_EQ(status->signal, SIGKILL);
        } else {
            EXPECT_EQ(status->signal, 0);
            EXPECT_EQ(status->code, c.code);
        }
        EXPECT_TRUE(recorder.ensure()) << "the slot is empty again: the next call starts an engine";
    }
}

}  // namespace
