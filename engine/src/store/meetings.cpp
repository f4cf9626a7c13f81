// Meetings and their transcript segments.
#include <utility>

#include "store/store.h"

namespace veska::store {

namespace {

// row_to_meeting reads these columns by index, 0 to 8, so a change of order or number here must be
// made there too. The meeting queries below share this list for that reason.
constexpr const char *kMeetingColumns =
    "id, title, workspace_id, created_at_utc_ms, started_at_utc_ms, completed_utc_ms, audio_path, duration_s, "
    "transcript_count";

// Applies only when the caller of list_meetings gives no limit; an explicit limit is bound as
// given, and 0 returns no rows.
constexpr std::uint32_t kDefaultListLimit = 200;

// Reads the nine meeting columns, in schema order, of the current row.
StoreResult<MeetingRow> row_to_meeting(const sqlite::Statement &statement) {
    sqlite::Row row(statement);
    MeetingRow meeting{
        .id = row.text(0),
        .title = row.text(1),
        .workspace_id = row.text(2),
        .created_at_utc_ms = row.integer(3),
        .started_at_utc_ms = row.integer(4),
        .completed_utc_ms = row.optional_integer(5),
        .audio_path = row.optional_text(6),
        .duration_s = row.optional_number(7),
        .transcript_count = row.integer(8),
    };
    // The column reads above return plain values and leave any failure in the row, so one check
    // after the last read covers them all and keeps a half-read meeting from being returned.
    if (row.error()) return quorix::fail(*row.error());
    return meeting;
}

StoreResult<protocol::TranscriptSegmentDto> row_to_segment(const sqlite::Statement &statement) {
    sqlite::Row row(statement);
    protocol::TranscriptSegmentDto segment{
        .text = row.text(0),
        .start_ms = row.integer(1),
        .end_ms = row.integer(2),
        .speaker_id = row.optional_text(3),
        .speaker_label = row.optional_text(4),
        .confidence = std::nullopt,
    };
    // The stored number is narrowed to float, and a NULL leaves the field empty. This read stays
    // ahead of the error check so that the check covers it too.
    if (auto confidence = row.optional_number(5)) segment.confidence = static_cast<float>(*confidence);
    if (row.error()) return quorix::fail(*row.error());
    return segment;
}

}  // namespace

// Leaves out the start and completion times, the audio path and the segment count; get_meeting
// adds the audio path to its result separately.
protocol::MeetingSummary row_to_summary_public(const MeetingRow &row) {
    return protocol::MeetingSummary{
        .id = row.id,
        .title = row.title,
        .created_at_utc_ms = row.created_at_utc_ms,
        .workspace_id = row.workspace_id,
        .duration_s = row.duration_s,
    };
}

// Writes five columns only. The completion time, audio path, duration and transcript count in
// `row` are ignored, and the table's defaults apply until complete_meeting or append_segment sets
// them.
StoreResult<void> Store::create_meeting(const MeetingRow &row) {
    auto insert = db_.prepare(
        "INSERT INTO meetings (id, title, workspace_id, created_at_utc_ms, started_at_utc_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return quorix::fail(std::move(insert.error()));
    return insert->bind_text(1, row.id)
        .bind_text(2, row.title)
        .bind_text(3, row.workspace_id)
        .bind_integer(4, row.created_at_utc_ms)
        .bind_integer(5, row.started_at_utc_ms)
        .run();
}

StoreResult<MeetingRow> Store::get_row(std::string_view meeting_id) {
    auto select = db_.prepare(std::string("SELECT ") + kMeetingColumns + " FROM meetings WHERE id = ?1");
    if (!select) return quorix::fail(std::move(select.error()));
    auto found = select->bind_text(1, meeting_id).step();
    if (!found) return quorix::fail(std::move(found.error()));
    // Finding no row is not a database failure: the step succeeds with false, and that is reported
    // as a missing meeting.
    if (!*found) return quorix::fail(StoreError::not_found(std::string(meeting_id)));
    return row_to_meeting(*select);
}

// The meeting is looked up first so that an unknown id gives NotFound, while a known meeting
// without segments gives an empty transcript.
StoreResult<protocol::MeetingDetail> Store::get_meeting(std::string_view meeting_id) {
    auto meeting = get_row(meeting_id);
    if (!meeting) return quorix::fail(std::move(meeting.error()));

    // Ordered by time rather than by insertion; the id settles equal start times so that the order
    // is the same on each read.
    auto select = db_.prepare(
        "SELECT text, start_ms, end_ms, speaker_id, speaker_label, confidence FROM segments "
        "WHERE meeting_id = ?1 ORDER BY start_ms ASC, id ASC");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_text(1, meeting_id);

    auto transcript = select->collect<protocol::TranscriptSegmentDto>(row_to_segment);
    if (!transcript) return quorix::fail(std::move(transcript.error()));
    // A meeting with no audio path is reported with an empty string, not as an absent value.
    return protocol::MeetingDetail{
        .meeting = row_to_summary_public(*meeting),
        .transcript = std::move(transcript).value(),
        .audio_path = meeting->audio_path.value_or(""),
    };
}

StoreResult<std::vector<MeetingRow>> Store::list_meetings(std::optional<std::string_view> workspace_id,
                                                          std::optional<std::uint32_t> limit) {
    // One statement serves both cases: without a workspace ?1 is NULL and the first test accepts
    // every row, otherwise only the equality can hold. Newest come first, and the id settles equal
    // creation times so that the limit cuts at a definite place.
    auto select = db_.prepare(std::string("SELECT ") + kMeetingColumns +
                              " FROM meetings WHERE ?1 IS NULL OR workspace_id = ?1 "
                              "ORDER BY created_at_utc_ms DESC, id DESC LIMIT ?2");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_optional_text(1, workspace_id).bind_integer(2, limit.value_or(kDefaultListLimit));

    return select->collect<MeetingRow>(row_to_meeting);
}

// Oldest first, the reverse of list_meetings, and without a limit. A NULL completion time marks a
// meeting as still open; complete_meeting is what sets it.
StoreResult<std::vector<MeetingRow>> Store::incomplete_meetings() {
    auto select = db_.prepare(std::string("SELECT ") + kMeetingColumns +
                              " FROM meetings WHERE completed_utc_ms IS NULL ORDER BY created_at_utc_ms ASC, id ASC");
    if (!select) return quorix::fail(std::move(select.error()));
    return select->collect<MeetingRow>(row_to_meeting);
}

StoreResult<void> Store::set_workspace(std::string_view meeting_id, std::string_view workspace_id) {
    auto update = db_.prepare("UPDATE meetings SET workspace_id = ?2 WHERE id = ?1");
    if (!update) return quorix::fail(std::move(update.error()));
    // A row whose value stays the same still counts as changed, so only a missing meeting gives 0.
    if (auto r = update->bind_text(1, meeting_id).bind_text(2, workspace_id).run(); !r) return r;
    // The change count belongs to the latest write on this connection, so no other write may come
    // between the update and this check.
    if (db_.changes() == 0) return quorix::fail(StoreError::not_found(std::string(meeting_id)));
    return {};
}

StoreResult<MeetingRow> Store::complete_meeting(std::string_view meeting_id,
                                                std::optional<std::string_view> audio_path,
                                                std::int64_t completed_utc_ms, double duration_s) {
    // COALESCE keeps the stored audio path when the caller passes none. The transcript count is
    // taken afresh from the segments, replacing the running count of append_segment. The test for
    // a NULL completion time lets the first completion stand: a second call changes no row and so
    // cannot overwrite its time or duration.
    auto update = db_.prepare(
        "UPDATE meetings SET completed_utc_ms = ?2, audio_path = COALESCE(?3, audio_path), duration_s = ?4, "
        "transcript_count = (SELECT COUNT(*) FROM segments WHERE meeting_id = ?1) "
        "WHERE id = ?1 AND completed_utc_ms IS NULL");
    if (!update) return quorix::fail(std::move(update.error()));
    auto done = update->bind_text(1, meeting_id)
                    .bind_integer(2, completed_utc_ms)
                    .bind_optional_text(3, audio_path)
                    .bind_real(4, duration_s)
                    .run();
    if (!done) return quorix::fail(done.error());
    // Nothing changed: no such meeting, or it was completed before.
    if (db_.changes() == 0) return quorix::fail(StoreError::not_found(std::string(meeting_id)));
    // Read back rather than built from the arguments, since the recounted transcript and a kept
    // audio path are known only to the database.
    return get_row(meeting_id);
}

StoreResult<void> Store::delete_meeting(std::string_view meeting_id) {
    // Children first, so that the meeting row is never referenced after it is gone.
    for (const char *sql : {"DELETE FROM segments WHERE meeting_id = ?1", "DELETE FROM caption_turns WHERE meeting_id = ?1",
                            "DELETE FROM meetings WHERE id = ?1"}) {
        auto remove = db_.prepare(sql);
        if (!remove) return quorix::fail(std::move(remove.error()));
        if (auto r = remove->bind_text(1, meeting_id).run(); !r) return r;
    }
    // This sees the count of the last statement only, so the delete from meetings has to stay last
    // in the list. A meeting without segments or captions is therefore still found, and an unknown
    // id gives NotFound after all three deletes have run.
    if (db_.changes() == 0) return quorix::fail(StoreError::not_found(std::string(meeting_id)));
    return {};
}

// Called before a row is added for a meeting, so that an unknown id is reported as NotFound
// instead of gaining segments or caption turns.
StoreResult<void> Store::require_meeting(std::string_view meeting_id) {
    auto count = db_.prepare("SELECT COUNT(*) FROM meetings WHERE id = ?1");
    if (!count) return quorix::fail(std::move(count.error()));
    auto row = count->bind_text(1, meeting_id).step();
    if (!row) return quorix::fail(std::move(row.error()));
    sqlite::Row fields(*count);
    // COUNT(*) gives one row even when nothing matches, so a missing meeting shows as 0 in that
    // row; having no row at all is treated the same way.
    std::int64_t meetings = *row ? fields.integer(0) : 0;
    if (fields.error()) return quorix::fail(*fields.error());
    if (meetings == 0) return quorix::fail(StoreError::not_found(std::string(meeting_id)));
    return {};
}

// Adds the segment, then raises the meeting's running count, which lets the count be read before
// the meeting is completed. The insert comes first so that a failed one leaves the count as it
// was.
StoreResult<void> Store::append_segment(std::string_view meeting_id, const protocol::TranscriptSegmentDto &segment) {
    if (auto r = require_meeting(meeting_id); !r) return r;

    auto insert = db_.prepare(
        "INSERT INTO segments (meeting_id, text, start_ms, end_ms, speaker_id, speaker_label, confidence) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return quorix::fail(std::move(insert.error()));
    insert->bind_text(1, meeting_id)
        .bind_text(2, segment.text)
        .bind_integer(3, segment.start_ms)
        .bind_integer(4, segment.end_ms)
        .bind_optional_text(5, segment.speaker_id)
        .bind_optional_text(6, segment.speaker_label);
    // An absent confidence is stored as NULL, which row_to_segment reads back as absent; a 0 would
    // read back as a real score.
    if (segment.confidence) {
        insert->bind_real(7, *segment.confidence);
    } else {
        insert->bind_null(7);
    }
    if (auto r = insert->run(); !r) return r;

    // The addition is done inside the statement, so no count read earlier can be written back out
    // of date.
    auto count = db_.prepare("UPDATE meetings SET transcript_count = transcript_count + 1 WHERE id = ?1");
    if (!count) return quorix::fail(std::move(count.error()));
    return count->bind_text(1, meeting_id).run();
}

}  // namespace veska::store
