// The server loop: engine.ready first, then requests one at a time in arrival order, with queued worker
// events written whenever input has been idle for a moment and once more at the end of input.
//
// Requests are read from a queue that the input reader thread fills, so waiting for a line and waiting for
// idle time are one wait. Replies and events go out on the main thread only, which keeps `seq` gapless.
#pragma once

#include <chrono>

#include "base/result.h"
#include "server/engine_state.h"
#include "server/output.h"

namespace veska::server {

struct ServeOptions {
    // How long input must be idle before queued worker events are written.
    std::chrono::milliseconds idle_drain = std::chrono::milliseconds(200);
};

enum class ServeEnd { EndOfInput, Shutdown };

// Runs until the end of input_fd (a running recording is stopped as recording.stop would, then queued events
// are written) or until engine.shutdown has been answered (queued events are not written). An error means
// reading, writing, starting the reader or finalising a capture failed; nothing more was written after it.
quorix::Result<ServeEnd> serve(int input_fd, Output &out, EngineState &state, const ServeOptions &options = {});

}  // namespace veska::server
