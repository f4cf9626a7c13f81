#include "protocol/results.h"

#include "json/writer.h"
#include "protocol/envelope.h"

namespace veska::protocol {

nlohmann::json to_json(const HelloResult &result) {
    return {{"protocol_version", result.protocol_version}, {"capabilities", capabilities_json()}};
}

nlohmann::json to_json(const HealthResult &result) {
    nlohmann::json out = {{"uptime_s", result.uptime_s},
                          {"active_recording", nullptr},
                          {"model_loaded", result.model_loaded},
                          {"disk_ok", result.disk_ok}};
    if (result.active_recording) out["active_recording"] = *result.active_recording;
    return out;
}

nlohmann::json to_json(const ShutdownResult &result) { return {{"flushed", result.flushed}}; }

nlohmann::json to_json(const RecordingStartResult &result) {
    return {{"recording_id", result.recording_id}, {"started_at_utc_ms", result.started_at_utc_ms}};
}

nlohmann::json to_json(const RecordingStopResult &result) {
    return {{"meeting_id", result.meeting_id}, {"audio_path", result.audio_path}, {"duration_s", result.duration_s}};
}

namespace {

void add_segment_members(nlohmann::json &out, const TranscriptSegmentDto &segment) {
    out["text"] = segment.text;
    out["start_ms"] = segment.start_ms;
    out["end_ms"] = segment.end_ms;
    if (segment.speaker_id) out["speaker_id"] = *segment.speaker_id;
    if (segment.speaker_label) out["speaker_label"] = *segment.speaker_label;
    if (segment.confidence) out["confidence"] = quorix::json::widen(*segment.confidence);
}

}  // namespace

nlohmann::json to_json(const TranscriptSegmentDto &segment) {
    auto out = nlohmann::json::object();
    add_segment_members(out, segment);
    return out;
}

nlohmann::json to_json(const MeetingSummary &summary) {
    nlohmann::json out = {
        {"id", summary.id}, {"title", summary.title}, {"created_at_utc_ms", summary.created_at_utc_ms}};
    if (summary.workspace_id) out["workspace_id"] = *summary.workspace_id;
    if (summary.duration_s) out["duration_s"] = *summary.duration_s;
    return out;
}

nlohmann::json to_json(const MeetingDetail &detail) {
    auto transcript = nlohmann::json::array();
    for (const auto &segment : detail.transcript) transcript.push_back(to_json(segment));
    return {{"meeting", to_json(detail.meeting)}, {"transcript", std::move(transcript)}, {"audio_path", detail.audio_path}};
}

std::string_view wire_name(RecordingState state) {
    switch (state) {
        case RecordingState::Recording: return "recording";
        case RecordingState::Paused: return "paused";
        case RecordingState::Stopped: return "stopped";
    }
    return "stopped";
}

nlohmann::json to_json(const RecordingStatePayload &payload) {
    nlohmann::json out = {{"state", wire_name(payload.state)}};
    if (payload.recording_id) out["recording_id"] = *payload.recording_id;
    if (payload.started_at_utc_ms) out["started_at_utc_ms"] = *payload.started_at_utc_ms;
    return out;
}

nlohmann::json to_json(const MeetingCompletedPayload &payload) {
    return {{"meeting_id", payload.meeting_id},
            {"audio_path", payload.audio_path},
            {"transcript_count", payload.transcript_count},
            {"duration_s", payload.duration_s}};
}

nlohmann::json to_json(const TranscriptSegmentPayload &payload) {
    nlohmann::json out = {{"meeting_id", payload.meeting_id}};
    add_segment_members(out, payload.segment);
    return out;
}

nlohmann::json live_segment_payload(std::string_view meeting_id, const TranscriptSegmentDto &segment) {
    return {{"meeting_id", meeting_id}, {"segment", to_json(segment)}};
}

}  // namespace veska::protocol
