// Segment speakers and the caption vote; see segment_speakers.h.
#include "speakers/segment_speakers.h"

#include <algorithm>
#include <vector>

#include "base/saturating.h"

namespace veska::speakers {

namespace {

// A vote adds up caption overlap per speaker key for a stretch of the recording and needs a sole
// leader with a large enough share. The result, winner or none, becomes a speaker id and label,
// which are compared with those of a stored segment to decide whether it changes. Without a winner
// the segment falls back to the meeting audio id, which itself follows captions, so a later vote
// can still name it. No state is kept between calls.
constexpr std::int64_t kWinningPercent = 60;

constexpr std::string_view kSystemSpeakerId = "source:system";
constexpr std::string_view kSystemSpeakerLabel = "Meeting audio";
constexpr std::string_view kCaptionSpeakerPrefix = "caption:";

// Milliseconds shared by [a_start, a_end) and [b_start, b_end); 0 when they do not overlap.
std::int64_t overlap_ms(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start, std::int64_t b_end) {
    // Disjoint ranges give a negative length: [0, 1000) and [1500, 2000) yield 1000 - 1500 = -500,
    // which becomes 0 below.
    const std::int64_t length = quorix::saturating_sub(std::min(a_end, b_end), std::max(a_start, b_start));
    return std::max<std::int64_t>(length, 0);
}

struct Tally {
    std::string key;
    std::string name;
    std::int64_t overlap_ms = 0;
};

// Independent of the locale, unlike std::tolower; bytes outside A to Z pass unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

SegmentSpeaker microphone_speaker() { return {"source:microphone", "You"}; }

SegmentSpeaker multiple_speakers() { return {"source:multiple", "Multiple speakers"}; }

std::optional<CaptionAttribution> caption_vote(std::span<const CaptionTurnRecord> turns, std::int64_t start_ms,
                                               std::int64_t end_ms) {
    std::vector<Tally> tallies;  // in order of first appearance
    for (const CaptionTurnRecord &turn : turns) {
        if (turn.is_local_user) continue;
        const std::int64_t overlap = overlap_ms(turn.start_ms, turn.end_ms, start_ms, end_ms);
        if (overlap < 1) continue;
        auto tally =
            std::find_if(tallies.begin(), tallies.end(), [&](const Tally &t) { return t.key == turn.speaker_key; });
        // Inserting may move the vector's storage, so the iterator has to be taken from the
        // insert's result.
        if (tally == tallies.end()) tally = tallies.insert(tallies.end(), Tally{turn.speaker_key, {}, 0});
        tally->name = turn.speaker_name;
        tally->overlap_ms = quorix::saturating_add(tally->overlap_ms, overlap);
    }
    if (tallies.empty()) return std::nullopt;

    std::int64_t total = 0;
    // The pointer stays valid because the vector no longer grows from here on.
    const Tally *leader = &tallies.front();
    bool shared_lead = false;
    for (const Tally &tally : tallies) {
        total = quorix::saturating_add(total, tally.overlap_ms);
        if (&tally == leader) continue;
        if (tally.overlap_ms > leader->overlap_ms) {
            leader = &tally;
            // A new leader cancels an earlier tie: overlaps of 2000, 2000 and 5000 set the flag
            // and then clear it.
            shared_lead = false;
        } else if (tally.overlap_ms == leader->overlap_ms) {
            shared_lead = true;
        }
    }
    // A shared lead can never hold 60 %; saying so outright keeps sums clamped at the largest value from
    // making two equal leaders look like winners.
    if (shared_lead) return std::nullopt;
    // Multiplying both sides avoids rounding: 3000 of 5000 ms compares 300000 with 300000 and
    // wins, 2999 of 5000 does not.
    if (quorix::saturating_mul<std::int64_t>(leader->overlap_ms, 100) <
        quorix::saturating_mul<std::int64_t>(total, kWinningPercent))
        return std::nullopt;
    return CaptionAttribution{leader->key, leader->name};
}

SegmentSpeaker meeting_audio_speaker(const std::optional<CaptionAttribution> &winner) {
    if (!winner) return {std::string(kSystemSpeakerId), std::string(kSystemSpeakerLabel)};
    return {std::string(kCaptionSpeakerPrefix) + winner->speaker_key, winner->speaker_name};
}

bool follows_captions(std::string_view speaker_id) {
    if (speaker_id == kSystemSpeakerId) return true;
    // The comparison below reads as many characters as the prefix has, so a shorter id must be
    // turned away first.
    if (speaker_id.size() < kCaptionSpeakerPrefix.size()) return false;
    return std::equal(kCaptionSpeakerPrefix.begin(), kCaptionSpeakerPrefix.end(), speaker_id.begin(),
                      [](char prefix, char c) { return prefix == lower_ascii(c); });
}

std::optional<Relabel> relabel(std::string_view speaker_id, const std::optional<std::string> &label,
                               const std::optional<CaptionAttribution> &winner) {
    SegmentSpeaker now = meeting_audio_speaker(winner);
    // The dereferences here and below rely on meeting_audio_speaker filling in both id and label
    // in either case.
    if (speaker_id == *now.id && label == now.label) return std::nullopt;
    // A changed caption name alone also gives a relabel, with the same id and a new label.
    return Relabel{std::move(*now.id), label.value_or(std::string(kSystemSpeakerLabel)), std::move(*now.label)};
}

}  // namespace veska::speakers
