// Name fusion: binds numbered speakers to the names that an online meeting's live captions show.
//
// Evidence is time: for every caption turn, how long it overlaps each numbered speaker's spans on the
// recording clock, summed per (speaker, caption speaker key). A speaker is bound to its best key once that
// key has at least 3 s of overlap and at least 60 % of the speaker's caption overlap; a bound speaker moves
// to another key only when the new key has at least 1.5 times the overlap that established the binding.
// A caption key belongs to one speaker at a time, and a key that is owned is never handed to someone else,
// so a misheard stretch cannot steal a name that another speaker has earned.
//
// All maps are ordered, so ties (between keys of one speaker, between speakers wanting one key) are always
// broken the same way: the smaller key, the lower speaker index.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veska::speakers {

using SpeakerIndex = std::uint16_t;

// One caption turn on the recording clock (milliseconds).
struct CaptionTurn {
    std::string speaker_key;   // the caption's speaker key, or its speaker name when it has none
    std::string speaker_name;  // for display
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    bool is_local_user = false;
};

// A stretch of the recording during which one numbered speaker talked.
struct SpeakerSpan {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    SpeakerIndex speaker = 0;
};

struct BoundName {
    std::string speaker_key;
    std::string display_name;
    std::uint64_t overlap_ms = 0;  // the overlap that established or last confirmed the binding
};

struct NameAssignment {
    SpeakerIndex speaker = 0;
    std::string display_name;

    bool operator==(const NameAssignment &) const = default;
};

class NameFusion {
public:
    static constexpr std::size_t kMaxStoredTurns = 20000;
    static constexpr std::uint64_t kMinimumOverlapMs = 3000;

    // Records a span of a numbered speaker. Only turns added afterwards are measured against it.
    void add_span(const SpeakerSpan &span);

    // Tallies the turn's overlap with the known spans and returns the assignments it caused.
    std::vector<NameAssignment> add_turn(CaptionTurn turn);

    // One evaluation of the tally: every new or changed binding, in speaker order.
    std::vector<NameAssignment> evaluate();

    const std::map<SpeakerIndex, BoundName> &bindings() const { return bindings_; }
    std::size_t stored_turns() const { return turns_.size(); }

private:
    std::string display_name_for(const std::string &key) const;

    std::vector<CaptionTurn> turns_;
    std::vector<SpeakerSpan> spans_;
    std::map<std::pair<SpeakerIndex, std::string>, std::uint64_t> tally_;
    std::map<SpeakerIndex, BoundName> bindings_;
    std::map<std::string, SpeakerIndex> owners_;
};

}  // namespace veska::speakers
