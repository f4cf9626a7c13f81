// The one way the capture opens a producer's record stream (the microphone's and the system audio's): the
// stream feeds the sink through `on_data`, and a stream that fails while recording reports "capture stream
// error: {error}" once and the recording goes on without it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "pulse/pulse.h"

namespace veska::capture {

// Receives the warnings of the streams, on their threads. Empty: the engine's standard error.
using CaptureWarn = std::function<void(const std::string &)>;

// Opens the stream, paused; the caller starts it. Errors are the stream's own.
quorix::Result<std::unique_ptr<pulse::RecordStream>> open_source_stream(const pulse::RecordOptions &record,
                                                                        pulse::DataCallback on_data,
                                                                        CaptureWarn warn);

}  // namespace veska::capture
