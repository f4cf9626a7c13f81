// The result records and event payloads of the protocol, and their JSON form.
//
// Every encoder builds an nlohmann::json object; objects keep their members sorted by key, so results and
// payloads go out in ascending byte order at every level. Absent optional members are omitted, except where
// a record says a member is always present (HealthResult's active_recording is null then). A 32-bit
// confidence is widened to the exact 64-bit value it holds before it is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/records.h"

namespace veska::protocol {

struct HelloResult {
    std::uint32_t protocol_version = 0;  // always the engine's protocol version; capabilities are fixed
};
nlohmann::json to_json(const HelloResult &result);

struct HealthResult {
    std::uint64_t uptime_s = 0;
    std::optional<std::string> active_recording;  // written as null when absent
    bool model_loaded = false;
    bool disk_ok = true;
};
nlohmann::json to_json(const HealthResult &result);

struct ShutdownResult {
    bool flushed = true;
};
nlohmann::json to_json(const ShutdownResult &result);

struct RecordingStartResult {
    std::string recording_id;
    std::int64_t started_at_utc_ms = 0;
};
nlohmann::json to_json(const RecordingStartResult &result);

struct RecordingStopResult {
    std::string meeting_id;
    std::string audio_path;
    double duration_s = 0;
};
nlohmann::json to_json(const RecordingStopResult &result);

nlohmann::json to_json(const TranscriptSegmentDto &segment);
nlohmann::json to_json(const MeetingSummary &summary);
nlohmann::json to_json(const MeetingDetail &detail);

enum class RecordingState { Recording, Paused, Stopped };
std::string_view wire_name(RecordingState state);

// Event recording.state.
struct RecordingStatePayload {
    std::optional<std::string> recording_id;
    RecordingState state = RecordingState::Recording;
    std::optional<std::int64_t> started_at_utc_ms;
};
nlohmann::json to_json(const RecordingStatePayload &payload);

// Event meeting.completed.
struct MeetingCompletedPayload {
    std::string meeting_id;
    std::string audio_path;
    std::uint64_t transcript_count = 0;
    double duration_s = 0;
};
nlohmann::json to_json(const MeetingCompletedPayload &payload);

// Event transcript.segment as meeting.transcribe sends it: the segment's members beside meeting_id.
struct TranscriptSegmentPayload {
    std::string meeting_id;
    TranscriptSegmentDto segment;
};
nlohmann::json to_json(const TranscriptSegmentPayload &payload);

// Event transcript.segment as the live transcriber queues it: {"meeting_id": ..., "segment": {...}}.
nlohmann::json live_segment_payload(std::string_view meeting_id, const TranscriptSegmentDto &segment);

}  // namespace veska::protocol
