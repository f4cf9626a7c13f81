// The server loop in-process, fed through a pipe, to see when queued worker events go out. The replies to
// single lines are checked through the real program in the wire tests.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "memory_output.h"
#include "test_state.h"
#include "server/serve.h"

namespace veska::server {
namespace {

using namespace std::chrono_literals;

const std::string kReady =
    R"({"v":0,"event":"engine.ready","seq":1,"payload":{"capabilities":["store","speakers","transcribe","capture-mic","capture-system","audio-levels"],"engine_version":"0.1.0","protocol_version":0}})";

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    void write(const std::string &text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
    void close_input() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(Serve, QueuedEventsGoOutAtTheEndOfInputAfterTheReplies) {
    Pipe input;
    MemoryOutput out;
    EngineState state = test_state();
    state.outbox->push_event("audio.level", {{"mic", 0.25}, {"system", 0}});
    state.outbox->push_event("transcript.segment", {{"meeting_id", "m"}});
    input.write("{\"v\":0,\"id\":\"1\",\"method\":\"engine.health\"}\n");
    input.close_input();

    // Input never idles long enough for a drain before it ends.
    auto ended = serve(input.fds[0], out, state, {.idle_drain = 1h});
    ::close(input.fds[0]);  // the reader has finished: it closes the queue after its last read
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, ServeEnd::EndOfInput);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               kReady,
                               R"({"v":0,"id":"1","ok":true,"result":{"active_recording":null,"disk_ok":true,"model_loaded":false,"uptime_s":0}})",
                               R"({"event":"audio.level","payload":{"mic":0.25,"system":0},"seq":2,"v":0})",
                               R"({"event":"transcript.segment","payload":{"meeting_id":"m"},"seq":3,"v":0})",
                           }));
}

TEST(Serve, NothingIsWrittenAfterShutdown) {
    Pipe input;
    MemoryOutput out;
    EngineState state = test_state();
    state.outbox->push_event("audio.level", {{"mic", 0}, {"system", 0}});
    input.write("{\"v\":0,\"id\":\"s\",\"method\":\"engine.shutdown\"}\n{\"v\":0,\"id\":\"2\",\"method\":\"engine.health\"}\n");

    auto ended = serve(input.fds[0], out, state, {.idle_drain = 1h});
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, ServeEnd::Shutdown);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{kReady, R"({"v":0,"id":"s","ok":true,"result":{"flushed":true}})"}));
    // The reader may still be blocked on the pipe; ending the input lets it finish. Its read end stays open
    // so that the descriptor number cannot be reused under it.
    input.close_input();
}

TEST(Serve, IdleInputLetsQueuedEventsOut) {
    Pipe input;
    MemoryOutput out;
    EngineState state = test_state();
    auto outbox = state.outbox;
    std::thread loop([&] { EXPECT_TRUE(serve(input.fds[0], out, state, {.idle_drain = 5ms})); });

    ASSERT_TRUE(out.wait_for_lines(1, 10s));
    outbox->push_event("audio.level", {{"mic", 1}, {"system", 0}});
    ASSERT_TRUE(out.wait_for_lines(2, 10s)) << "the event goes out while input stays open";
    EXPECT_EQ(out.lines()[1], R"({"event":"audio.level","payload":{"mic":1,"system":0},"seq":2,"v":0})");

    input.write("{\"v\":0,\"id\":\"3\",\"method\":\"engine.health\"}\n");
    ASSERT_TRUE(out.wait_for_lines(3, 10s));
    outbox->push_event("audio.level", {{"mic", 0}, {"system", 0}});
    ASSERT_TRUE(out.wait_for_lines(4, 10s));
    EXPECT_EQ(out.lines()[3], R"({"event":"audio.level","payload":{"mic":0,"system":0},"seq":3,"v":0})");

    input.close_input();
    loop.join();
    ::close(input.fds[0]);
}

TEST(Serve, AReadErrorEndsTheLoopWithoutDrainingTheOutbox) {
    Pipe input;
    MemoryOutput out;
    EngineState state = test_state();
    state.outbox->push_event("audio.level", nullptr);
    input.write("{\"v\":0,\"id\":\"1\",\"method\":\"engine.health\"}\n\xC3\x28\n{\"v\":0,\"id\":\"2\",\"method\":\"engine.health\"}\n");
    input.close_input();

    auto ended = serve(input.fds[0], out, state, {.idle_drain = 1h});
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message, "standard input holds bytes that are not valid UTF-8");
    EXPECT_EQ(out.lines().size(), 2u) << "engine.ready and the first reply only";
    ::close(input.fds[0]);  // the reader reads nothing more after the error it sent
}

TEST(Serve, AFailedEngineReadyStartsNoReader) {
    MemoryOutput closed(/*fail_after=*/0);
    EngineState state = test_state();
    auto ended = serve(/*input_fd=*/-1, closed, state);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message, "cannot write to standard output: Broken pipe");
}

}  // namespace
}  // namespace veska::server
