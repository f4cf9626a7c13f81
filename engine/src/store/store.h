// The engine's meeting store: meetings, their transcript segments and the caption turns fed while they
// record, in one SQLite database.
//
// A `Store` is one connection, used by one thread at a time; threads that need the database open their own
// store on the same path (the server thread and the live chunk transcriber do). Write-ahead logging lets a
// reader go on beside the one writer, and a statement that meets another connection's lock waits up to the
// busy time-out. No operation takes an explicit transaction: each statement stands alone, so an operation
// that fails half-way keeps the effect of its earlier statements.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "base/result.h"
#include "store/error.h"
#include "speakers/segment_speakers.h"
#include "store/sqlite.h"

namespace veska::store {

template <class T>
using StoreResult = quorix::Result<T, StoreError>;

// The schema version this engine writes and accepts (stored as text in `meta`).
inline constexpr std::int64_t kSchemaVersion = 1;

struct OpenOptions {
    // How long a statement that finds the database locked by another connection retries before it fails.
    std::chrono::milliseconds busy_timeout{2000};
};

// One row of the `meetings` table. Times are milliseconds since the Unix epoch (UTC).
struct MeetingRow {
    std::string id;
    std::string title;
    std::string workspace_id;
    std::int64_t created_at_utc_ms = 0;
    std::int64_t started_at_utc_ms = 0;
    std::optional<std::int64_t> completed_utc_ms;
    std::optional<std::string> audio_path;
    std::optional<double> duration_s;
    std::int64_t transcript_count = 0;

    bool operator==(const MeetingRow &) const = default;
};

// The winner of a caption vote over a stretch of the recording (the vote is the speakers module's).
using CaptionAttribution = speakers::CaptionAttribution;

// One segment whose speaker changed because of caption turns; times are the segment's own.
struct CaptionLabelUpdate {
    std::string speaker_id;
    std::string old_label;
    std::string new_label;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;

    bool operator==(const CaptionLabelUpdate &) const = default;
};

class Store {
public:
    Store(Store &&) noexcept = default;
    Store &operator=(Store &&) noexcept = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Meetings. Only id, title, workspace and the two start times of `row` are written.
    StoreResult<void> create_meeting(const MeetingRow &row);
    StoreResult<MeetingRow> get_row(std::string_view meeting_id);
    StoreResult<protocol::MeetingDetail> get_meeting(std::string_view meeting_id);
    // Newest first (then by descending id); at most `limit` rows, 200 without a limit.
    StoreResult<std::vector<MeetingRow>> list_meetings(std::optional<std::string_view> workspace_id,
                                                       std::optional<std::uint32_t> limit);
    // Every meeting that was never completed, oldest first.
    StoreResult<std::vector<MeetingRow>> incomplete_meetings();
    StoreResult<void> set_workspace(std::string_view meeting_id, std::string_view workspace_id);
    // Completes a meeting once; without an audio path the stored one is kept. Answers the completed row.
    StoreResult<MeetingRow> complete_meeting(std::string_view meeting_id, std::optional<std::string_view> audio_path,
                                             std::int64_t completed_utc_ms, double duration_s);
    StoreResult<void> delete_meeting(std::string_view meeting_id);

    // Segments and caption turns; times are milliseconds on the recording clock.
    StoreResult<void> append_segment(std::string_view meeting_id, const protocol::TranscriptSegmentDto &segment);
    StoreResult<void> record_caption_turn(std::string_view meeting_id, std::string_view speaker_key,
                                          std::string_view speaker_name, bool is_local_user, std::int64_t start_ms,
                                          std::int64_t end_ms);
    // The caption vote (speakers::caption_vote) over the meeting's turns that overlap [start_ms, end_ms).
    StoreResult<std::optional<CaptionAttribution>> caption_attribution_for_range(std::string_view meeting_id,
                                                                                 std::int64_t start_ms,
                                                                                 std::int64_t end_ms);
    // Re-runs the vote for each segment overlapping [start_ms, end_ms) that follows captions, each over its
    // own time, and stores the speakers that changed (speakers::relabel); answers the changes in segment order.
    StoreResult<std::vector<CaptionLabelUpdate>> apply_caption_labels(std::string_view meeting_id,
                                                                      std::int64_t start_ms, std::int64_t end_ms);

private:
    friend StoreResult<Store> open(std::string_view path, const OpenOptions &options);
    explicit Store(sqlite::Connection db) : db_(std::move(db)) {}

    StoreResult<void> require_meeting(std::string_view meeting_id);

    sqlite::Connection db_;
};

// Opens (and on first use creates) the store at `path`; ":memory:" gives a private in-memory store. A file
// written by another schema version is refused with `SchemaMismatch` and left untouched.
StoreResult<Store> open(std::string_view path, const OpenOptions &options = {});

// The wire summary of a meeting row.
protocol::MeetingSummary row_to_summary_public(const MeetingRow &row);

}  // namespace veska::store
