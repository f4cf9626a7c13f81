// The attribution session around name fusion; see attribution.h.
#include "speakers/attribution.h"

namespace veska::speakers {

// Caption turns go through name fusion into a queue of assignments, and taking the queue turns
// them into labelled payloads and empties it. Fusion, queue, labels and the captions flag form one
// state under one mutex, so a reset replaces them together. Labels are chosen when the queue is
// taken, not when an assignment is made, so a local speaker or display number set in between still
// takes effect.
void SpeakerTimeline::clear() {
    std::lock_guard lock(mutex_);
    spans_.clear();
}

void SourceActivityTimeline::clear() {
    std::lock_guard lock(mutex_);
    spans_.clear();
}

SpeakerAttributionCoordinator::SpeakerAttributionCoordinator(std::shared_ptr<SpeakerTimeline> timeline)
    : timeline_(std::move(timeline)) {}

void SpeakerAttributionCoordinator::begin_session(bool captions_enabled) { reset(captions_enabled); }

void SpeakerAttributionCoordinator::end_session() { reset(false); }

void SpeakerAttributionCoordinator::reset(bool captions_enabled) {
    // The timelines' locks are taken one at a time and never inside the state's lock.
    if (timeline_) timeline_->clear();
    source_timeline_.clear();
    std::lock_guard lock(mutex_);
    // The fresh state also drops spans, display numbers and the local speaker, so these have to be
    // supplied after a session begins, not before.
    state_ = AttributionState{};
    state_.captions_enabled = captions_enabled;
}

void SpeakerAttributionCoordinator::ingest_caption_turn(CaptionTurn turn) {
    std::lock_guard lock(mutex_);
    if (!state_.captions_enabled) return;
    // The queue can hold one speaker twice, when its binding moves to another key before the queue
    // is taken.
    for (auto &assignment : state_.fusion.add_turn(std::move(turn))) state_.queue.push_back(std::move(assignment));
}

std::vector<NameEventPayload> SpeakerAttributionCoordinator::take_name_assignments() {
    std::lock_guard lock(mutex_);
    std::vector<NameEventPayload> payloads;
    for (auto &assignment : state_.queue) {
        NameEventPayload payload;
        payload.speaker_id = std::to_string(assignment.speaker);
        // An unset local speaker equals no index, not even 0.
        if (state_.local_speaker == assignment.speaker) {
            payload.label = "You";
        } else {
            // Speaker 3 with display number 1 reads "Speaker 1"; without one it reads "Speaker 3".
            auto number = state_.display_numbers.find(assignment.speaker);
            payload.label = "Speaker " + std::to_string(number != state_.display_numbers.end()
                                                             ? number->second
                                                             : assignment.speaker);
        }
        payload.name = std::move(assignment.display_name);
        payloads.push_back(std::move(payload));
    }
    state_.queue.clear();
    return payloads;
}

void SpeakerAttributionCoordinator::add_speaker_span(const SpeakerSpan &span) {
    std::lock_guard lock(mutex_);
    state_.fusion.add_span(span);
}

void SpeakerAttributionCoordinator::set_local_speaker(std::optional<SpeakerIndex> speaker) {
    std::lock_guard lock(mutex_);
    state_.local_speaker = speaker;
}

void SpeakerAttributionCoordinator::set_display_number(SpeakerIndex speaker, std::uint16_t number) {
    std::lock_guard lock(mutex_);
    state_.display_numbers[speaker] = number;
}

}  // namespace veska::speakers
