// meeting.transcribe: one pass of the loaded Whisper model over a meeting's whole WAV file, stored as one
// more segment spanning the recording.
//
// The transcription runs on the main thread, so the engine answers no other request meanwhile. Whether a
// model is loaded is the dispatcher's own flag (some model.load succeeded); the segment is stored and its
// event written only after a successful transcription.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "capture/resample.h"
#include "capture/wav.h"
#include "json/writer.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/results.h"
#include "server/methods.h"
#include "text/utf8.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

using protocol::ErrorCode;

std::int64_t whole_recording_end_ms(std::optional<double> duration_s) {
    if (!duration_s) return 0;
    const double ms = *duration_s * 1000.0;
    if (std::isnan(ms) || ms <= 0.0) return 0;
    // 2^63 is exactly representable; anything from there on is past the largest 64-bit value.
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);  // truncation toward zero
}

Answer meeting_transcribe(Call &call) {
    auto params = protocol::decode_transcribe_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kMeetingTranscribeRequires);
    auto meeting = call.state.store.get_meeting(params->id);
    if (!meeting) return store_failure(meeting.error(), params->id);
    if (meeting->audio_path.empty())
        return Answer::failure(ErrorCode::InvalidParams, protocol::message::kMeetingHasNoAudio);
    if (!call.state.model_loaded) return Answer::failure(ErrorCode::ModelNotLoaded, protocol::message::kNoModelLoaded);

    auto wav = capture::read_wav(meeting->audio_path);
    if (!wav) return Answer::failure(ErrorCode::Internal, "cannot read audio: " + wav.error());
    if (auto rate = capture::check_transcription_rate(wav->sample_rate); !rate)
        return Answer::failure(ErrorCode::Internal, "cannot read audio: " + rate.error());
    std::vector<float> audio = capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
    wav->samples = {};

    auto transcribed = call.state.whisper->transcribe_audio_with_confidence(std::move(audio), params->language);
    if (!transcribed) return Answer::failure(ErrorCode::Internal, "transcription failed: " + transcribed.error());

    protocol::TranscriptSegmentDto segment;
    segment.text = transcribed->text;
    segment.start_ms = 0;
    segment.end_ms = whole_recording_end_ms(meeting->meeting.duration_s);
    segment.confidence = transcribed->confidence;
    if (auto stored = call.state.store.append_segment(params->id, segment); !stored)
        return store_failure(stored.error(), params->id);

    Event published{"transcript.segment", protocol::to_json(protocol::TranscriptSegmentPayload{params->id, segment})};

    const float confidence = transcribed->confidence;
    nlohmann::json result = {
        {"confidence", std::isfinite(confidence) ? quorix::json::widen(confidence) : nlohmann::json(nullptr)},
        {"is_empty", quorix::text::trim_whitespace(transcribed->text).empty()},
        {"is_partial", transcribed->is_partial},
        {"note", protocol::message::kWholeTranscriptNote},
        {"stored", 1},
        {"text", transcribed->text},
        {"word_timings", transcribed->word_timings ? transcribed->word_timings->size() : 0},
    };
    return Answer::success(std::move(result)).after({std::move(published)});
}

}  // namespace veska::server
