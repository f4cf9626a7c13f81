// The two tasks that read a running engine's output, one pair per engine process, started once the engine
// is ready and never joined: they end with the streams.
//
// Standard output: a line whose "id" is a string is a reply and goes to the request waiting under that id
// (or is dropped when none waits); any other object with an "event" member goes whole to the recorder window
// as "quorix-recorder-engine-event"; everything else, blank lines and lines that are not JSON included, is
// skipped. The reader never stops on a bad line: bytes that are not UTF-8 are replaced (U+FFFD) and the line
// is handled like any other. Only the end of the stream or a failed read ends it; it then marks the
// connection dead before anything else and fails every waiting request.
//
// Standard error: each line is copied unchanged to the desktop's own standard error after "quorix recorder: ".
// It is read all the time, so an engine can never block on a full diagnostics pipe.
#pragma once

#include "async_runtime/runtime.h"
#include "events/event_sink.h"
#include "process/line_reader.h"
#include "recorder_service/engine_connection.h"

#include <functional>
#include <memory>
#include <string_view>

namespace quorix::recorder {

inline constexpr const char *kEngineEventName = "quorix-recorder-engine-event";
inline constexpr const char *kRecorderWindow = "recorder";

// Where engine diagnostics go: one whole line, its line end included, per call.
using DiagnosticWriter = std::function<void(std::string_view line)>;
// The desktop's standard error.
void write_to_stderr(std::string_view line);

async::Task<void> read_engine_output(process::LineReader reader, std::shared_ptr<PendingReplies> pending,
                                     std::shared_ptr<events::EventSink> events);

async::Task<void> copy_engine_diagnostics(process::LineReader reader, DiagnosticWriter write);

}  // namespace quorix::recorder
