// Speaker attribution for one live recording: caption turns in, name assignments out.
//
// The recording control begins a session at `recording.start` and ends it at `recording.stop`; the caption
// feed hands over every caption turn and drains the assignments as `speaker.renamed` events. Beginning or
// ending a session discards everything learnt, so no name leaks from one recording into the next.
//
// Where speaker spans come from is open: `add_speaker_span` is the door for them (and for tests), as are
// `set_local_speaker` and `set_display_number` for the labels; nothing in the engine calls them yet.
// Every call comes from the engine's request thread; the state still has its own lock so that a future
// span producer on another thread needs no change here.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speakers/name_fusion.h"

namespace veska::speakers {

// The recording's speaker spans, shared by the engine state and the attribution coordinator.
class SpeakerTimeline {
public:
    void clear();

private:
    std::mutex mutex_;
    std::vector<SpeakerSpan> spans_;
};

// When each audio source was active, on the recording clock.
struct SourceActivitySpan {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
};

class SourceActivityTimeline {
public:
    void clear();

private:
    std::mutex mutex_;
    std::vector<SourceActivitySpan> spans_;
};

// One name assignment as the caption feed publishes it.
struct NameEventPayload {
    std::string speaker_id;  // the speaker index in decimal
    std::string label;       // "You" or "Speaker {n}"
    std::string name;        // the caption name

    bool operator==(const NameEventPayload &) const = default;
};

class SpeakerAttributionCoordinator {
public:
    explicit SpeakerAttributionCoordinator(std::shared_ptr<SpeakerTimeline> timeline);

    void begin_session(bool captions_enabled);
    void end_session();

    // Ignored while captions are disabled.
    void ingest_caption_turn(CaptionTurn turn);

    // The queued assignments, oldest first; the queue is left empty.
    std::vector<NameEventPayload> take_name_assignments();

    void add_speaker_span(const SpeakerSpan &span);
    void set_local_speaker(std::optional<SpeakerIndex> speaker);
    void set_display_number(SpeakerIndex speaker, std::uint16_t number);

private:
    struct AttributionState {
        NameFusion fusion;
        std::deque<NameAssignment> queue;
        std::map<SpeakerIndex, std::uint16_t> display_numbers;
        std::optional<SpeakerIndex> local_speaker;
        bool captions_enabled = false;
    };

    void reset(bool captions_enabled);

    std::shared_ptr<SpeakerTimeline> timeline_;
    SourceActivityTimeline source_timeline_;
    std::mutex mutex_;
    AttributionState state_;
};

}  // namespace veska::speakers
