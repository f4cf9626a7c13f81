/*
 * Reads the params value of a request into a typed record for each method. Each decoder hands
 * decode a small function that names the members and their types; decode runs it on a fresh Fields
 * and keeps the record only if the shared Decoding noted no fault. The list decoder alone replaces
 * an unreadable record with an empty one.
 */
#include "protocol/params.h"

#include "json/record_reader.h"

namespace veska::protocol {

using quorix::json::Decoding;
using quorix::json::Fields;

namespace {

// The record read by `read`, or nothing when the reading found a fault.
template <class Record, class Read>
std::optional<Record> decode(const Value &params, Read read) {
    Decoding decoding;
    Fields fields(decoding, params);
    Record record = read(fields);
    // The record is complete in form even after a fault, so this check must stay between reading
    // and returning; otherwise a half-read record would pass as valid.
    if (!decoding.ok()) return std::nullopt;
    return record;
}

// Takes the caller's Decoding instead of making its own, so that a fault inside one turn counts
// against the whole record. The two times are read independently: an end before the start is not
// refused here.
WireTurn read_wire_turn(Decoding &decoding, const Value &value) {
    Fields f(decoding, value);
    return WireTurn{
        .speaker_name = f.text("speaker_name"),
        .speaker_key = f.nullable_text("speaker_key"),
        .is_local_user = f.boolean_or("is_local_user", false),
        .start_utc_ms = f.i64("start_utc_ms"),
        .end_utc_ms = f.i64("end_utc_ms"),
    };
}

}  // namespace

std::optional<HelloParams> decode_hello_params(const Value &params) {
    return decode<HelloParams>(params, [](Fields &f) { return HelloParams{f.text("client"), f.text("version")}; });
}

std::optional<ModelNameParams> decode_model_name_params(const Value &params) {
    return decode<ModelNameParams>(params, [](Fields &f) { return ModelNameParams{f.text("name")}; });
}

std::optional<RecordingStartParams> decode_recording_start_params(const Value &params) {
    return decode<RecordingStartParams>(params, [](Fields &f) {
        return RecordingStartParams{
            .mic_device = f.nullable_text("mic_device"),
            .system_device = f.nullable_text("system_device"),
            .meeting_name = f.text("meeting_name"),
            .workspace_id = f.text("workspace_id"),
            .started_at_utc_ms = f.nullable_i64("started_at_utc_ms"),
            .chunk_seconds = f.nullable_u64("chunk_seconds"),
        };
    });
}

std::optional<MeetingGetParams> decode_meeting_get_params(const Value &params) {
    return decode<MeetingGetParams>(params, [](Fields &f) { return MeetingGetParams{f.text("id")}; });
}

MeetingListParams decode_meeting_list_params(const Value &params) {
    auto read = [](Fields &f) {
        return MeetingListParams{.limit = f.nullable_u32("limit"), .workspace_id = f.nullable_text("workspace_id")};
    };
    // One bad member discards the good ones too: {"limit":-1,"workspace_id":"w"} is read as no
    // limit and no workspace, so the filter on "w" is lost as well.
    return decode<MeetingListParams>(params, read).value_or(MeetingListParams{});
}

std::optional<MeetingSetWorkspaceParams> decode_meeting_set_workspace_params(const Value &params) {
    return decode<MeetingSetWorkspaceParams>(
        params, [](Fields &f) { return MeetingSetWorkspaceParams{f.text("id"), f.text("workspace_id")}; });
}

std::optional<TranscribeParams> decode_transcribe_params(const Value &params) {
    return decode<TranscribeParams>(
        params, [](Fields &f) { return TranscribeParams{f.text("id"), f.nullable_text("language")}; });
}

std::optional<CaptionFeedParams> decode_caption_feed_params(const Value &params) {
    // read_wire_turn is passed as the reader for the elements of the list.
    return decode<CaptionFeedParams>(
        params, [](Fields &f) { return CaptionFeedParams{f.list("turns", read_wire_turn)}; });
}

}  // namespace veska::protocol
