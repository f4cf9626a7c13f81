/*
 * Drives the request dispatcher one line at a time, with no process or pipe. A request goes
 * through serve_line with a session tied to an in-memory output and an engine state; the test then
 * compares the reply text exactly, and often the returned flow or the state as well. Time comes
 * from a clock the test moves by hand, so uptime results are exact.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "memory_output.h"
#include "recording/recording.h"
#include "server/serve.h"
#include "test_state.h"

namespace veska::server {
namespace {

using namespace std::chrono_literals;

// Serves request lines against one state with a hand-driven monotonic clock.
class Dispatcher : public ::testing::Test {
protected:
    Dispatcher() {
        // The lambda reads the member at each call, so a later `now += 5s` is seen by the next
        // request without installing the clock again.
        state.monotonic_now = [this] { return now; };
    }

    // Serves one request line and answers the flow; the reply is the last line of out.
    quorix::Result<Flow, ServeError> serve(const std::string &line) { return serve_line(line, session); }
    // Needs at least one written line: back() on an empty vector is undefined, so serve a request
    // first.
    std::string last_line() { return out.lines().back(); }

    MemoryOutput out;
    EngineState state = test_state();
    // Starts at 1, as if one event had already gone out; out and state are declared above because
    // the session is built from them.
    Session session{out, state, /*seq=*/1};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST_F(Dispatcher, HealthCountsUptimeFromTheLastHello) {
    const std::string health = R"({"v":0,"id":"h","method":"engine.health"})";
    const std::string hello = R"({"v":0,"id":"x","method":"engine.hello","params":{"client":"quorix-desktop-recorder","version":"2"}})";
    auto uptime = [&] {
        EXPECT_TRUE(serve(health));
        return nlohmann::json::parse(last_line())["result"]["uptime_s"];
    };

    EXPECT_EQ(uptime(), 0) << "no hello yet";
    now += 5s;
    ASSERT_TRUE(serve(hello));
    EXPECT_EQ(state.client, "quorix-desktop-recorder");
    // 5 s pass before the hello and 2.999 s after it. An answer of 2 shows both that counting
    // starts at the hello and that the fraction is cut, not rounded to 3.
    now += 2999ms;
    EXPECT_EQ(uptime(), 2) << "whole seconds, truncated";
    ASSERT_TRUE(serve(hello));
    EXPECT_EQ(uptime(), 0) << "a second hello restarts the count";
    now += 61s;
    EXPECT_EQ(uptime(), 61);
}

TEST_F(Dispatcher, HealthReportsStateFlags) {
    state.recording = std::make_unique<recording::Recording>("rec_1_0001", 1);
    state.model_loaded = true;
    // The array given as params is of no use to this method, and the request must still succeed.
    ASSERT_TRUE(serve(R"({"v":0,"id":"h","method":"engine.health","params":[1,2]})"));
    EXPECT_EQ(last_line(),
              R"({"v":0,"id":"h","ok":true,"result":{"active_recording":"rec_1_0001","disk_ok":true,"model_loaded":true,"uptime_s":0}})");
}

TEST_F(Dispatcher, UnreadableHelloChangesNothing) {
    // In order: no params, no version, and a client key given twice. Serving still succeeds for
    // each, since a refused request is an answered one.
    const char *lines[] = {
        R"({"v":0,"id":"x","method":"engine.hello"})",
        R"({"v":0,"id":"x","method":"engine.hello","params":{"client":"c"}})",
        R"({"v":0,"id":"x","method":"engine.hello","params":{"client":"c","version":"1","client":"d"}})",
    };
    for (const char *line : lines) {
        ASSERT_TRUE(serve(line));
        EXPECT_EQ(last_line(),
                  R"({"v":0,"id":"x","ok":false,"error":{"code":"invalid_params","message":"hello requires {client, version}"}})")
            << line;
    }
    EXPECT_FALSE(state.client);
    EXPECT_FALSE(state.hello_at);
}

TEST_F(Dispatcher, ShutdownAnswersThenStops) {
    auto flow = serve(R"({"v":0,"id":"s","method":"engine.shutdown","params":{"now":true}})");
    ASSERT_TRUE(flow);
    EXPECT_EQ(*flow, Flow::Stop);
    EXPECT_EQ(last_line(), R"({"v":0,"id":"s","ok":true,"result":{"flushed":true}})");
}

TEST_F(Dispatcher, MethodsNotServedAnswerNotImplementedWithTheNameAsSent) {
    const char *methods[] = {"Caption.Feed", "Engine.Hello", "Meeting.Get", "Model.Load", "Recording.Start",
                             "engine.hello ", "",             "nope\\u0000"};
    // The name is pasted unescaped into both request and expected reply. The last one therefore
    // carries the JSON escape for a NUL character, which must come back escaped and not cut the
    // message short.
    for (std::string method : methods) {
        auto flow = serve(R"({"v":0,"id":"n","method":")" + method + R"(","params":{"name":"small"}})");
        ASSERT_TRUE(flow);
        EXPECT_EQ(*flow, Flow::Continue);
        EXPECT_EQ(last_line(), R"({"v":0,"id":"n","ok":false,"error":{"code":"not_implemented","message":"method )" +
                                   method + R"( is not available in this engine build"}})")
            << method;
    }
    EXPECT_EQ(session.seq, 1u) << "no events";
}

TEST_F(Dispatcher, AFailedReplyEndsTheLoop) {
    // With a limit of 0 the very first line is refused, so the reply itself fails and serve_line
    // returns an error instead of a flow.
    MemoryOutput closed(/*fail_after=*/0);
    Session to_closed{closed, state};
    auto flow = serve_line(R"({"v":0,"id":"x","method":"engine.health"})", to_closed);
    ASSERT_FALSE(flow);
    EXPECT_EQ(flow.error().message, "cannot write to standard output: Broken pipe");
}

}  // namespace
}  // namespace veska::server
