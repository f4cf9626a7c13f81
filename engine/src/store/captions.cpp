// Caption turns, and the rows behind the caption vote and the relabelling of meeting-audio segments.
//
// The vote and the relabel rule are the speakers module's pure functions; this file only reads the rows they
// judge and writes the speakers they decide.
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace veska::store {

namespace {

// The meeting's remote caption turns overlapping [start_ms, end_ms), in the order they were stored.
StoreResult<std::vector<speakers::CaptionTurnRecord>> turns_over(sqlite::Connection &db, std::string_view meeting_id,
                                                                 std::int64_t start_ms, std::int64_t end_ms) {
    auto select = db.prepare(
        "SELECT speaker_key, speaker_name, start_ms, end_ms FROM caption_turns "
        "WHERE meeting_id = ?1 AND is_local_user = 0 AND start_ms < ?3 AND end_ms > ?2 ORDER BY id");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_text(1, meeting_id).bind_integer(2, start_ms).bind_integer(3, end_ms);

    return select->collect<speakers::CaptionTurnRecord>(
        [](const sqlite::Statement &statement) -> StoreResult<speakers::CaptionTurnRecord> {
            sqlite::Row row(statement);
            speakers::CaptionTurnRecord turn{
                .speaker_key = row.text(0),
                .speaker_name = row.text(1),
                .start_ms = row.integer(2),
                .end_ms = row.integer(3),
                .is_local_user = false,
            };
            if (row.error()) return quorix::fail(*row.error());
            return turn;
        });
}

StoreResult<std::optional<CaptionAttribution>> vote(sqlite::Connection &db, std::string_view meeting_id,
                                                     std::int64_t start_ms, std::int64_t end_ms) {
    auto turns = turns_over(db, meeting_id, start_ms, end_ms);
    if (!turns) return quorix::fail(std::move(turns.error()));
    return speakers::caption_vote(*turns, start_ms, end_ms);
}

struct SpokenSegment {
    std::int64_t id = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string speaker_id;
    std::optional<std::string> speaker_label;
};

// The meeting's segments with a speaker that overlap [start_ms, end_ms), in the order they were stored.
StoreResult<std::vector<SpokenSegment>> segments_over(sqlite::Connection &db, std::string_view meeting_id,
                                                      std::int64_t start_ms, std::int64_t end_ms) {
    auto select = db.prepare(
        "SELECT id, start_ms, end_ms, speaker_id, speaker_label FROM segments "
        "WHERE meeting_id = ?1 AND speaker_id IS NOT NULL AND start_ms < ?3 AND end_ms > ?2 ORDER BY id");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_text(1, meeting_id).bind_integer(2, start_ms).bind_integer(3, end_ms);

    return select->collect<SpokenSegment>([](const sqlite::Statement &statement) -> StoreResult<SpokenSegment> {
        sqlite::Row row(statement);
        SpokenSegment segment{
            .id = row.integer(0),
            .start_ms = row.integer(1),
            .end_ms = row.integer(2),
            .speaker_id = row.text(3),
            .speaker_label = row.optional_text(4),
        };
        if (row.error()) return quorix::fail(*row.error());
        return segment;
    });
}

}  // namespace

StoreResult<void> Store::record_caption_turn(std::string_view meeting_id, std::string_view speaker_key,
                                             std::string_view speaker_name, bool is_local_user,
                                             std::int64_t start_ms, std::int64_t end_ms) {
    if (auto r = require_meeting(meeting_id); !r) return r;
    auto insert = db_.prepare(
        "INSERT INTO caption_turns (meeting_id, speaker_key, speaker_name, is_local_user, start_ms, end_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return quorix::fail(std::move(insert.error()));
    return insert->bind_text(1, meeting_id)
        .bind_text(2, speaker_key)
        .bind_text(3, speaker_name)
        .bind_integer(4, is_local_user ? 1 : 0)
        .bind_integer(5, start_ms)
        .bind_integer(6, end_ms)
        .run();
}

StoreResult<std::optional<CaptionAttribution>> Store::caption_attribution_for_range(std::string_view meeting_id,
                                                                                    std::int64_t start_ms,
                                                                                    std::int64_t end_ms) {
    return vote(db_, meeting_id, start_ms, end_ms);
}

StoreResult<std::vector<CaptionLabelUpdate>> Store::apply_caption_labels(std::string_view meeting_id,
                                                                         std::int64_t start_ms, std::int64_t end_ms) {
    // The segments are read completely before the first update, so no read stays open while this connection
    // writes beside the chunk transcriber's.
    auto segments = segments_over(db_, meeting_id, start_ms, end_ms);
    if (!segments) return quorix::fail(std::move(segments.error()));

    std::vector<CaptionLabelUpdate> updates;
    for (const SpokenSegment &segment : *segments) {
        if (!speakers::follows_captions(segment.speaker_id)) continue;
        // Each segment is judged by the captions over its own time, not over the range that was asked for.
        auto winner = vote(db_, meeting_id, segment.start_ms, segment.end_ms);
        if (!winner) return quorix::fail(std::move(winner.error()));
        std::optional<speakers::Relabel> change = speakers::relabel(segment.speaker_id, segment.speaker_label, *winner);
        if (!change) continue;

        auto update = db_.prepare("UPDATE segments SET speaker_id = ?2, speaker_label = ?3 WHERE id = ?1");
        if (!update) return quorix::fail(std::move(update.error()));
        update->bind_integer(1, segment.id).bind_text(2, change->speaker_id).bind_text(3, change->new_label);
        if (auto r = update->run(); !r) return quorix::fail(r.error());
        updates.push_back(CaptionLabelUpdate{
            .speaker_id = std::move(change->speaker_id),
            .old_label = std::move(change->old_label),
            .new_label = std::move(change->new_label),
            .start_ms = segment.start_ms,
            .end_ms = segment.end_ms,
        });
    }
    return updates;
}

}  // namespace veska::store
