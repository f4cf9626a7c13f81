// The method handlers, one file per area (engine_methods.cpp, ...). The dispatcher's table in dispatch.cpp
// names them; a method is plugged in by declaring its handler here and naming it in that table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/dispatch.h"
#include "store/error.h"

namespace veska::server {

// Answers not_implemented: the method is not available in this engine build.
Answer method_not_available(Call &call);

// engine_methods.cpp
Answer engine_hello(Call &call);
Answer engine_health(Call &call);
Answer engine_shutdown(Call &call);

// device_methods.cpp
Answer device_list(Call &call);

// model_methods.cpp
Answer model_load(Call &call);
Answer model_download(Call &call);
Answer model_status(Call &call);

// meeting_methods.cpp
// A missing meeting has its own code and names the id the request gave; every other store failure is
// internal, with the store's own text.
Answer store_failure(const store::StoreError &error, std::string_view meeting_id);
Answer meeting_get(Call &call);
Answer meeting_list(Call &call);
Answer meeting_set_workspace(Call &call);

// meeting_transcribe.cpp
Answer meeting_transcribe(Call &call);
// The end of a whole-recording segment: duration_s x 1000 truncated toward zero; 0 without a duration, for
// NaN and for anything not above 0; the largest 64-bit value for anything beyond it.
std::int64_t whole_recording_end_ms(std::optional<double> duration_s);

// recording_methods.cpp
Answer recording_start(Call &call);
Answer recording_stop(Call &call);
Answer recording_pause(Call &call);
Answer recording_resume(Call &call);

// Stops the recording in progress as recording.stop does and answers as recording.stop would: the
// meeting.completed event and the stop's result once the meeting row is completed (the recording is then
// gone); the same event and internal "capture finalize failed: {error}" when the row is completed but the
// WAV file could not be (the recording is gone too); the store's error as internal when the row could not be
// completed (the recording stays, its capture ended). engine.shutdown, the end of input, a termination signal
// and a failed write of output stop a running recording this way too.
Answer stop_recording(EngineState &state);

// caption_feed.cpp
Answer caption_feed(Call &call);

}  // namespace veska::server
