// Requests on a running engine: how replies are read, what is forwarded to the recorder window, what is
// skipped, the engine dying under waiting requests, a reply that comes too late, and diagnostics.
#include "recorder_harness.h"

#include "fake_engine.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using quorix::testing::FakeEngine;
using quorix::testing::RecorderHarness;
using quorix::testing::eventually;
using quorix::testing::quick_options;

namespace {

// One scripted method and what the client must make of its answer. `result` is compared with the
// reply's dump(), so it has to be compact JSON with sorted keys; leaving it out selects the error
// branch, where `error` must match exactly. `block` may hold several steps separated by newlines.
struct ReplyCase {
    const char *method;
    std::string block;            // the fake's steps for this method
    std::optional<std::string> result;  // the result as JSON text, or none for an error
    std::string error;
};

// All cases run in order on a single connection, so a line that ended the reader or was taken for
// the wrong request would fail the cases after it too.
TEST(EngineRequests, RepliesAreReadByIdOkResultAndMessage) {
    // Success takes a JSON true in "ok": the text "true" and a missing field both count as
    // refusals, even with a result present. An error message is passed on when it is a string;
    // with the number 7 the general sentence is used instead.
    const ReplyCase cases[] = {
        {"result", "reply {\"a\":[1,2]}", R"({"a":[1,2]})", ""},
        {"ok.without.result", "stdout {\"id\":\"$ID\",\"ok\":true,\"v\":0}", "null", ""},
        {"engine.error", "error meeting m1 does not exist", std::nullopt, "meeting m1 does not exist"},
        {"ok.as.text", "stdout {\"id\":\"$ID\",\"ok\":\"true\",\"result\":1}", std::nullopt, "Veska rejected the request"},
        {"no.ok", "stdout {\"id\":\"$ID\",\"result\":1}", std::nullopt, "Veska rejected the request"},
        {"numeric.message", "stdout {\"error\":{\"code\":\"x\",\"message\":7},\"id\":\"$ID\",\"ok\":false}", std::nullopt,
         "Veska rejected the request"},
        {"not.utf8", "stdout {\"id\":\"$ID\",\"ok\":true,\"result\":\"caf\\xe9\"}", "\"caf\xef\xbf\xbd\"", ""},
        // Noise before the reply: skipped, and nothing of it reaches the page.
        {"noise",
         "stdout \nstdout    \nstdout not json\nstdout [1,2]\nstdout {\"id\":\"desktop-99\",\"ok\":true,\"result\":\"wrong\"}\n"
         "stdout {\"id\":\"\",\"ok\":false,\"error\":{\"message\":\"unattributed\"}}\n"
         "stdout {\"event\":\"engine.error\",\"id\":\"desktop-77\"}\nstdout \\xff\\xfe\nreply \"right\"",
         "\"right\"", ""},
    };
    // The steps after "ready" are grouped by method: the first case adds "on result" followed by
    // its reply step, and those steps run when that request arrives.
    std::string script = "ready\n";
    for (const auto &c : cases) script += std::string("on ") + c.method + "\n" + c.block + "\n";
    FakeEngine fake(script);
    RecorderHarness recorder;
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    for (const auto &c : cases) {
        auto reply = recorder.request(*connection, c.method);
        if (c.result) {
            ASSERT_TRUE(reply) << c.method << ": " << reply.error();
            // Comparing the dumped text makes the conversions visible: a success without a result
            // reads as null, and the stray byte e9 comes out as the replacement character, bytes
            // ef bf bd.
            EXPECT_EQ(reply->dump(), *c.result) << c.method;
        } else {
            ASSERT_FALSE(reply) << c.method;
            EXPECT_EQ(reply.error(), c.error) << c.method;
        }
    }
    EXPECT_TRUE((*connection)->alive()) << "no line ends the reader";
    // The noise case includes an event line that carries the id "desktop-77". A text id keeps a
    // line from being forwarded even though no request with that id is waiting.
    EXPECT_TRUE(recorder.sink().sent().empty());
}

// Of the three lines before the reply, the two without a text id are forwarded. The number 5 as an
// id does not make a line a reply, while "desktop-50" does, and that line is dropped because
// nobody waits for it.
TEST(EngineRequests, EventLinesGoWholeToTheRecorderWindow) {
    FakeEngine fake("ready\non chatter\n"
                    "stdout {\"v\":0,\"seq\":5,\"payload\":{\"system\":0,\"mic\":0.5},\"event\":\"audio.level\"}\n"
                    "stdout {\"event\":\"speaker.renamed\",\"id\":5}\n"
                    "stdout {\"id\":\"desktop-50\",\"event\":\"not.forwarded\"}\n"
                    "reply {}\n");
    RecorderHarness recorder;
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(recorder.request(*connection, "chatter"));
    // The reader handles lines in order, so the events were sent before the reply arrived.
    auto sent = recorder.sink().sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto &event : sent) {
        EXPECT_EQ(event.label, "recorder");
        EXPECT_EQ(event.event, "quorix-recorder-engine-event");
    }
    // The entire line is the payload, with "seq" and "v" kept, and not just its inner "payload"
    // object. Keys come out sorted, so "mic" precedes "system" although the engine wrote them the
    // other way round.
    EXPECT_EQ(sent[0].payload.dump(), R"({"event":"audio.level","payload":{"mic":0.5,"system":0},"seq":5,"v":0})");
    EXPECT_EQ(sent[1].payload.dump(), R"({"event":"speaker.renamed","id":5})");
}

TEST(EngineRequests, TheEngineDyingFailsEveryWaitingRequestAndTheNextStartIsNew) {
    // "first" is never answered and "second" makes the engine exit with status 3, so both requests
    // are pending when it dies.
    FakeEngine fake("ready\non first\nsilent\non second\nexit 3\n");
    RecorderHarness recorder;
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    auto &runtime = recorder.runtime();
    // Spawned with a future because recorder.request returns only once there is an outcome, which
    // would leave no way to have two requests waiting together.
    auto first = boost::asio::co_spawn(runtime.context(), (*connection)->request("first", {}), boost::asio::use_future);
    // The two lines are engine.hello and "first". Without this wait, nothing would show that
    // "first" had reached the engine before "second" ended it.
    ASSERT_TRUE(eventually([&] { return fake.stdin_lines().size() == 2; })) << "the engine has read the first request";
    auto second = boost::asio::co_spawn(runtime.context(), (*connection)->request("second", {}), boost::asio::use_future);
    EXPECT_EQ(first.get().error(), "The Veska engine stopped unexpectedly");
    EXPECT_EQ(second.get().error(), "The Veska engine stopped unexpectedly");
    EXPECT_FALSE((*connection)->alive());
    // The requests fail and alive() turns false possibly before the process has been reaped, so
    // the exit status is polled for and not read straight away.
    ASSERT_TRUE(eventually([&] { return (*connection)->exit_status().has_value(); })) << "reaped once it ends";
    EXPECT_EQ((*connection)->exit_status()->code, 3);

    // A request on a connection already known to be dead gets the same sentence as those that were
    // waiting when it died.
    auto later = recorder.request(*connection, "later");
    EXPECT_EQ(later.error(), "The Veska engine stopped unexpectedly");

    // The dead connection is replaced, not revived: a second process is started, and its greeting
    // is numbered desktop-1 again.
    auto replaced = recorder.ensure();
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_NE(*replaced, *connection);
    EXPECT_EQ(fake.starts().size(), 2u);
    EXPECT_TRUE(fake.stdin_lines().back().starts_with(R"({"id":"desktop-1","method":"engine.hello")"));
}

TEST(EngineRequests, AReplyAfterTheLimitIsAbsorbed) {
    // The reply comes after 300 ms against a limit of 100 ms. The stderr step follows it, so its
    // appearance in the diagnostics means the late reply has been written.
    FakeEngine fake("ready\non slow\nsleep 300\nreply \"late\"\nstderr late reply written\non quick\nreply \"quick\"\n");
    auto options = quick_options();
    options.request_timeout = 100ms;
    RecorderHarness recorder(options);
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    EXPECT_EQ(recorder.request(*connection, "slow").error(), "Veska timed out while running slow");
    // Sent any earlier, "quick" could spend its own 100 ms limit waiting for the fake to finish
    // sleeping.
    ASSERT_TRUE(eventually([&] { return !recorder.diagnostics().lines().empty(); }));
    auto quick = recorder.request(*connection, "quick");
    ASSERT_TRUE(quick) << quick.error();
    // The late reply carries the id of "slow", so it must neither answer this request nor end the
    // connection.
    EXPECT_EQ(*quick, "quick");
    EXPECT_TRUE((*connection)->alive());
}

TEST(EngineRequests, DiagnosticsAreCopiedAsTheyCameAndNeverBlockTheEngine) {
    // One mebibyte is far more than a pipe normally holds. The fake writes it before replying, so
    // "done" can arrive only if stderr is drained while the request is waiting.
    FakeEngine fake("stderr veska-engine: starting\nready\non chatty\nstderr-fill 1048576\nstderr last \\xff line\n"
                    "reply \"done\"\n");
    RecorderHarness recorder;
    auto connection = recorder.ensure();
    ASSERT_TRUE(connection) << connection.error();
    auto reply = recorder.request(*connection, "chatty");
    ASSERT_TRUE(reply) << reply.error();
    // Diagnostics keep the byte ff as it is, unlike reply text, where invalid UTF-8 is replaced.
    const std::string last = "quorix recorder: last \xff line\n";
    // The reply may be read before the last of stderr has been copied, so the test waits for the
    // final line before counting.
    ASSERT_TRUE(eventually([&] {
        auto lines = recorder.diagnostics().lines();
        return !lines.empty() && lines.back() == last;
    }));
    auto lines = recorder.diagnostics().lines();
    // The fill of 1048576 bytes arrives as 1024 lines of 1024 bytes, each 1023 letters and a
    // newline; the starting line and the last line bring the total to 1026.
    ASSERT_EQ(lines.size(), 1 + 1024 + 1u);
    EXPECT_EQ(lines.front(), "quorix recorder: veska-engine: starting\n");
    EXPECT_EQ(lines[1], "quorix recorder: " + std::string(1023, 'e') + "\n");
}

}  // namespace
