// Caption turns, the caption vote and the relabelling of system-audio segments.
//
// Caption turns name the remote speaker of a stretch of the recording. A stretch of system audio is
// attributed to the remote speaker who holds at least 60 % of the caption time overlapping it; the local
// user's own turns never count. Times come from outside (the browser's clock moved to the recording clock)
// and may be any 64-bit value, so every difference, sum and product below is checked: an overlap too large
// for 64 bits is clamped to the largest value (it still covers the whole stretch), an overlap below the
// range counts as none, and sums and products stop at the largest value instead of overflowing.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace veska::store {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kWinningPercent = 60;

constexpr std::string_view kSystemSpeakerId = "source:system";
constexpr std::string_view kSystemSpeakerLabel = "Meeting audio";
constexpr std::string_view kCaptionSpeakerPrefix = "caption:";

// Both operands are never negative here, so the only overflow is upwards.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? kMax : sum;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? kMax : product;
}

// Milliseconds shared by [a_start, a_end) and [b_start, b_end); 0 when they do not overlap.
std::int64_t overlap_ms(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start, std::int64_t b_end) {
    std::int64_t from = std::max(a_start, b_start);
    std::int64_t to = std::min(a_end, b_end);
    std::int64_t length;
    if (__builtin_sub_overflow(to, from, &length)) return to > from ? kMax : 0;
    return length > 0 ? length : 0;
}

struct Tally {
    std::string key;
    std::string name;  // of the last counted turn with this key
    std::int64_t overlap_ms = 0;
};

StoreResult<std::optional<CaptionAttribution>> vote(sqlite::Connection &db, std::string_view meeting_id,
                                                     std::int64_t start_ms, std::int64_t end_ms) {
    auto select = db.prepare(
        "SELECT speaker_key, speaker_name, start_ms, end_ms FROM caption_turns "
        "WHERE meeting_id = ?1 AND is_local_user = 0 AND start_ms < ?3 AND end_ms > ?2 ORDER BY id");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_text(1, meeting_id).bind_integer(2, start_ms).bind_integer(3, end_ms);

    std::vector<Tally> tallies;  // in order of first appearance
    for (;;) {
        auto more = select->step();
        if (!more) return quorix::fail(std::move(more.error()));
        if (!*more) break;
        sqlite::Row row(*select);
        std::string key = row.text(0);
        std::string name = row.text(1);
        std::int64_t turn_start = row.integer(2);
        std::int64_t turn_end = row.integer(3);
        if (row.error()) return quorix::fail(*row.error());

        std::int64_t overlap = overlap_ms(turn_start, turn_end, start_ms, end_ms);
        if (overlap < 1) continue;
        auto tally = std::find_if(tallies.begin(), tallies.end(), [&](const Tally &t) { return t.key == key; });
        if (tally == tallies.end()) tally = tallies.insert(tallies.end(), Tally{std::move(key), {}, 0});
        tally->name = std::move(name);
        tally->overlap_ms = saturating_add(tally->overlap_ms, overlap);
    }
    if (tallies.empty()) return std::optional<CaptionAttribution>{};

    std::int64_t total = 0;
    const Tally *leader = &tallies.front();
    bool shared_lead = false;
    for (const Tally &tally : tallies) {
        total = saturating_add(total, tally.overlap_ms);
        if (&tally == leader) continue;
        if (tally.overlap_ms > leader->overlap_ms) {
            leader = &tally;
            shared_lead = false;
        } else if (tally.overlap_ms == leader->overlap_ms) {
            shared_lead = true;
        }
    }
    // A shared lead can never hold 60 %; saying so outright keeps sums clamped at the largest value from
    // making two equal leaders look like winners.
    if (shared_lead) return std::optional<CaptionAttribution>{};
    if (saturating_mul(leader->overlap_ms, 100) < saturating_mul(total, kWinningPercent)) {
        return std::optional<CaptionAttribution>{};
    }
    return std::optional<CaptionAttribution>(CaptionAttribution{leader->key, leader->name});
}

struct LabelledSegment {
    std::int64_t id = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string speaker_id;
    std::optional<std::string> speaker_label;
};

// The segments a caption may relabel: system audio and caption speakers, never the microphone, several
// sources or unlabelled text. The pattern is a constant of the query; no data is ever part of it.
StoreResult<std::vector<LabelledSegment>> relabel_candidates(sqlite::Connection &db, std::string_view meeting_id,
                                                             std::int64_t start_ms, std::int64_t end_ms) {
    auto select = db.prepare(
        "SELECT id, start_ms, end_ms, speaker_id, speaker_label FROM segments "
        "WHERE meeting_id = ?1 AND (speaker_id = 'source:system' OR speaker_id LIKE 'caption:%') "
        "AND start_ms < ?3 AND end_ms > ?2 ORDER BY id");
    if (!select) return quorix::fail(std::move(select.error()));
    select->bind_text(1, meeting_id).bind_integer(2, start_ms).bind_integer(3, end_ms);

    return select->collect<LabelledSegment>([](const sqlite::Statement &statement) -> StoreResult<LabelledSegment> {
        sqlite::Row row(statement);
        LabelledSegment segment{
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
    // The candidates are read completely before the first update, so no read stays open while this
    // connection writes beside the chunk transcriber's.
    auto segments = relabel_candidates(db_, meeting_id, start_ms, end_ms);
    if (!segments) return quorix::fail(std::move(segments.error()));

    std::vector<CaptionLabelUpdate> updates;
    for (const LabelledSegment &segment : *segments) {
        // Each segment is judged by the captions over its own time, not over the range that was asked for.
        auto winner = vote(db_, meeting_id, segment.start_ms, segment.end_ms);
        if (!winner) return quorix::fail(std::move(winner.error()));
        std::string speaker_id = *winner ? std::string(kCaptionSpeakerPrefix) + (*winner)->speaker_key
                                         : std::string(kSystemSpeakerId);
        std::string label = *winner ? (*winner)->speaker_name : std::string(kSystemSpeakerLabel);
        if (speaker_id == segment.speaker_id && segment.speaker_label == label) continue;

        auto update = db_.prepare("UPDATE segments SET speaker_id = ?2, speaker_label = ?3 WHERE id = ?1");
        if (!update) return quorix::fail(std::move(update.error()));
        if (auto r = update->bind_integer(1, segment.id).bind_text(2, speaker_id).bind_text(3, label).run(); !r) {
            return quorix::fail(r.error());
        }
        updates.push_back(CaptionLabelUpdate{
            .speaker_id = std::move(speaker_id),
            .old_label = segment.speaker_label.value_or(std::string(kSystemSpeakerLabel)),
            .new_label = std::move(label),
            .start_ms = segment.start_ms,
            .end_ms = segment.end_ms,
        });
    }
    return updates;
}

}  // namespace veska::store
