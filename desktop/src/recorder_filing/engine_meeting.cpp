/*
 * Turns the engine's answer into the filing records by dumping the tree to text and reading that
 * text through the positioned JSON reader. Each record function pulls its members by name, while
 * faults gather in the one Decoding they share instead of being returned. The records can
 * therefore be relied on only once read_meeting_detail has found that Decoding ok.
 */
#include "recorder_filing/engine_meeting.h"

#include "json/document.h"
#include "json/record_reader.h"
#include "json/writer.h"

namespace quorix::recorder_filing {

namespace {

EngineMeeting read_meeting(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct EngineMeeting");
    EngineMeeting meeting;
    meeting.id = in.text("id");
    meeting.title = in.text("title");
    meeting.created_at_utc_ms = in.i64("created_at_utc_ms");
    meeting.workspace_id = in.nullable_text("workspace_id");
    meeting.duration_s = in.nullable_f64("duration_s");
    return meeting;
}

EngineTranscriptSegment read_segment(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct EngineTranscriptSegment");
    EngineTranscriptSegment segment;
    segment.text = in.text("text");
    segment.start_ms = in.i64("start_ms");
    segment.end_ms = in.i64("end_ms");
    segment.speaker_id = in.nullable_text("speaker_id");
    segment.speaker_label = in.nullable_text("speaker_label");
    // An absent or null confidence stays empty rather than turning into 0, which would read as a
    // real score.
    if (auto confidence = in.nullable_f64("confidence")) segment.confidence = static_cast<float>(*confidence);
    return segment;
}

EngineMeetingDetail read_detail(json::Decoding &decoding, const json::Value &value) {
    json::Fields in(decoding, value, "struct EngineMeetingDetail");
    EngineMeetingDetail detail;
    detail.meeting = in.record("meeting", read_meeting);
    detail.transcript = in.list("transcript", read_segment);
    return detail;
}

}  // namespace

Result<EngineMeetingDetail> read_meeting_detail(const nlohmann::json &result) {
    // The connection hands the result over as a tree; the positioned reader works on text.
    auto document = json::Document::parse(json::dump(result));
    if (!document) return fail(document.error());
    json::Decoding decoding(*document);
    EngineMeetingDetail detail = read_detail(decoding, document->root());
    // Has to follow the whole read: the record functions return a value even when a member failed,
    // so detail may be only partly filled until this test passes.
    if (!decoding.ok()) return fail(decoding.error());
    return detail;
}

}  // namespace quorix::recorder_filing
