// Who a transcript segment is attributed to: the label a live segment gets from its audio source, the caption
// vote that names the remote speaker of a stretch of meeting audio, and the rule by which a stored segment
// follows later caption turns.
//
// All of it is pure: the store reads and writes the rows, the live transcriber and the caption feed decide
// with these functions. A stretch of system audio is attributed to the remote caption speaker who holds at
// least 60 % of the caption time overlapping it; the local user's own turns never count. Caption times come
// from a browser's clock and may be any 64-bit value, so every overlap, sum and product saturates: an overlap
// too large for 64 bits still covers the whole stretch, and sums stop at the largest value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veska::speakers {

// A segment's speaker id and label; both absent for a chunk with no dominant source.
struct SegmentSpeaker {
    std::optional<std::string> id;
    std::optional<std::string> label;

    bool operator==(const SegmentSpeaker &) const = default;
};

// The speakers of live segments by audio source.
SegmentSpeaker microphone_speaker();  // "source:microphone", "You"
SegmentSpeaker multiple_speakers();   // "source:multiple", "Multiple speakers"

// One caption turn as stored, on the recording clock.
struct CaptionTurnRecord {
    std::string speaker_key;
    std::string speaker_name;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool is_local_user = false;
};

// The winner of a caption vote over a stretch of the recording.
struct CaptionAttribution {
    std::string speaker_key;
    std::string speaker_name;  // of the last counted turn with this key

    bool operator==(const CaptionAttribution &) const = default;
};

// The remote speaker holding at least 60 % of the caption overlap with [start_ms, end_ms), if any. Turns are
// counted in the order given; a turn that does not overlap the range by at least 1 ms counts for nothing. A
// shared lead never wins.
std::optional<CaptionAttribution> caption_vote(std::span<const CaptionTurnRecord> turns, std::int64_t start_ms,
                                               std::int64_t end_ms);

// Meeting audio: the vote's winner as "caption:{key}" with the caption name, else "source:system",
// "Meeting audio".
SegmentSpeaker meeting_audio_speaker(const std::optional<CaptionAttribution> &winner);

// Whether caption turns may change a stored segment's speaker: meeting audio and caption speakers ("caption:"
// in any letter case, as the store has always matched it), never the microphone, several sources or a
// segment without a speaker.
bool follows_captions(std::string_view speaker_id);

// A stored segment's new speaker after a vote over its own time.
struct Relabel {
    std::string speaker_id;
    std::string old_label;  // "Meeting audio" when the segment had none
    std::string new_label;

    bool operator==(const Relabel &) const = default;
};

// The change the vote's `winner` makes to a segment that follows captions; nothing when its id and label
// already match (a missing label never does).
std::optional<Relabel> relabel(std::string_view speaker_id, const std::optional<std::string> &label,
                               const std::optional<CaptionAttribution> &winner);

}  // namespace veska::speakers
