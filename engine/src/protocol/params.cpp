#include "protocol/params.h"

namespace veska::protocol {

using quorix::json::ObjectReader;

std::optional<HelloParams> decode_hello_params(const Value &params) {
    auto r = ObjectReader::of(params);
    HelloParams out;
    if (!r || !r->required_string("client", out.client) || !r->required_string("version", out.version))
        return std::nullopt;
    return out;
}

std::optional<ModelNameParams> decode_model_name_params(const Value &params) {
    auto r = ObjectReader::of(params);
    ModelNameParams out;
    if (!r || !r->required_string("name", out.name)) return std::nullopt;
    return out;
}

std::optional<RecordingStartParams> decode_recording_start_params(const Value &params) {
    auto r = ObjectReader::of(params);
    RecordingStartParams out;
    if (!r || !r->optional_string("mic_device", out.mic_device) ||
        !r->optional_string("system_device", out.system_device) ||
        !r->required_string("meeting_name", out.meeting_name) ||
        !r->required_string("workspace_id", out.workspace_id) ||
        !r->optional_i64("started_at_utc_ms", out.started_at_utc_ms) ||
        !r->optional_u64("chunk_seconds", out.chunk_seconds))
        return std::nullopt;
    return out;
}

std::optional<MeetingGetParams> decode_meeting_get_params(const Value &params) {
    auto r = ObjectReader::of(params);
    MeetingGetParams out;
    if (!r || !r->required_string("id", out.id)) return std::nullopt;
    return out;
}

MeetingListParams decode_meeting_list_params(const Value &params) {
    auto r = ObjectReader::of(params);
    MeetingListParams out;
    if (!r || !r->optional_u32("limit", out.limit) || !r->optional_string("workspace_id", out.workspace_id))
        return {};
    return out;
}

std::optional<MeetingSetWorkspaceParams> decode_meeting_set_workspace_params(const Value &params) {
    auto r = ObjectReader::of(params);
    MeetingSetWorkspaceParams out;
    if (!r || !r->required_string("id", out.id) || !r->required_string("workspace_id", out.workspace_id))
        return std::nullopt;
    return out;
}

std::optional<TranscribeParams> decode_transcribe_params(const Value &params) {
    auto r = ObjectReader::of(params);
    TranscribeParams out;
    if (!r || !r->required_string("id", out.id) || !r->optional_string("language", out.language))
        return std::nullopt;
    return out;
}

namespace {

std::optional<WireTurn> decode_wire_turn(const Value &value) {
    auto r = ObjectReader::of(value);
    WireTurn out;
    if (!r || !r->required_string("speaker_name", out.speaker_name) ||
        !r->optional_string("speaker_key", out.speaker_key) ||
        !r->defaulted_bool("is_local_user", false, out.is_local_user) ||
        !r->required_i64("start_utc_ms", out.start_utc_ms) || !r->required_i64("end_utc_ms", out.end_utc_ms))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<CaptionFeedParams> decode_caption_feed_params(const Value &params) {
    auto r = ObjectReader::of(params);
    const Value *turns = nullptr;
    if (!r || !r->find("turns", turns) || !turns || !turns->is_array()) return std::nullopt;
    CaptionFeedParams out;
    out.turns.reserve(turns->items().size());
    for (const Value &item : turns->items()) {
        auto turn = decode_wire_turn(item);
        if (!turn) return std::nullopt;
        out.turns.push_back(std::move(*turn));
    }
    return out;
}

}  // namespace veska::protocol
