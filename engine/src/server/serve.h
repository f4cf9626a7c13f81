// The server loop: engine.ready first, then requests one at a time in arrival order, with queued worker
// events written whenever input has been idle for a moment and once more at the end of input.
//
// Requests are read from a queue that the input reader thread fills, so waiting for a line and waiting for
// idle time are one wait. Replies and events go out on the main thread only, which keeps `seq` gapless:
// handlers answer (dispatch.h) and the loop writes what they answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "server/dispatch.h"
#include "server/engine_state.h"
#include "server/output.h"

namespace veska::server {

struct ServeOptions {
    // How long input must be idle before queued worker events are written.
    std::chrono::milliseconds idle_drain = std::chrono::milliseconds(200);
    // Whether SIGTERM, SIGHUP and SIGINT end the loop as the end of input does. The caller must have blocked
    // them in every thread first (block_termination_signals, signal_watcher.h).
    bool watch_termination_signals = false;
};

enum class ServeEnd { EndOfInput, Shutdown, Interrupted };

// Runs until the end of input_fd or a watched termination signal (a running recording is stopped as
// recording.stop would, then queued events are written) or until engine.shutdown has been answered (queued
// events are not written). An error ends the loop early: reading, writing or starting the reader failed, or
// a recording could not start its threads; nothing more was written after it, but a running recording is
// still stopped and its meeting completed.
quorix::Result<ServeEnd, ServeError> serve(int input_fd, Output &out, EngineState &state,
                                           const ServeOptions &options = {});

// What the loop keeps from one line to the next.
struct Session {
    Output &out;
    EngineState &state;
    std::uint64_t seq = 0;                // the last event sequence number written
    std::uint64_t recording_counter = 0;  // feeds protocol::next_recording_id
};

// Serves one line as the loop does: a blank line is ignored, a line that is not a request or speaks another
// protocol version is answered here, anything else is dispatched and its answer written.
quorix::Result<Flow, ServeError> serve_line(std::string_view raw, Session &session);

}  // namespace veska::server
