// The method handlers, one file per area (engine_methods.cpp, ...). The dispatcher's table in dispatch.cpp
// names them; a method is plugged in by declaring its handler here and naming it in that table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/results.h"
#include "server/dispatch.h"
#include "store/error.h"

namespace veska::server {

// Answers not_implemented: the method is not available in this engine build.
Outcome method_not_available(Call &call);

// engine_methods.cpp
Outcome engine_hello(Call &call);
Outcome engine_health(Call &call);
Outcome engine_shutdown(Call &call);

// device_methods.cpp
Outcome device_list(Call &call);

// model_methods.cpp
Outcome model_load(Call &call);
Outcome model_download(Call &call);
Outcome model_status(Call &call);

// meeting_methods.cpp
// A missing meeting has its own code and names the id the request gave; every other store failure is
// internal, with the store's own text.
Outcome store_failure(Call &call, const store::StoreError &error, std::string_view meeting_id);
Outcome meeting_get(Call &call);
Outcome meeting_list(Call &call);
Outcome meeting_set_workspace(Call &call);

// meeting_transcribe.cpp
Outcome meeting_transcribe(Call &call);
// The end of a whole-recording segment: duration_s x 1000 truncated toward zero; 0 without a duration, for
// NaN and for anything not above 0; the largest 64-bit value for anything beyond it.
std::int64_t whole_recording_end_ms(std::optional<double> duration_s);

// recording_methods.cpp
Outcome recording_start(Call &call);
Outcome recording_stop(Call &call);
Outcome recording_pause(Call &call);
Outcome recording_resume(Call &call);

// Stops the active recording as recording.stop does (workers, capture, meeting row, attribution) and writes
// meeting.completed. The answer is recording.stop's result, or the store's error when the meeting row could
// not be completed (the recording then stays active without capture or workers). The outer error is fatal:
// the capture could not be finalised, or the event could not be written.
using StopAnswer = quorix::Result<protocol::RecordingStopResult, store::StoreError>;
quorix::Result<StopAnswer> stop_recording(Output &out, std::uint64_t &seq, EngineState &state);

// caption_feed.cpp
Outcome caption_feed(Call &call);

}  // namespace veska::server
