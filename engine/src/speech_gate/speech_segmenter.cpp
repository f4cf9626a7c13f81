// The speech start/end state machine; see speech_segmenter.h.
#include "speech_gate/speech_segmenter.h"

#include <algorithm>

namespace veska::speech_gate {
namespace {

// Widens to 64 bits before multiplying so that a long duration cannot wrap, and rounds down to
// whole samples: 90 ms at 16000 Hz gives 1440, 600 ms gives 9600.
std::size_t ms_to_samples(std::uint32_t ms, std::uint32_t rate) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(ms) * rate / 1000);
}

}  // namespace

SpeechSegmenter::SpeechSegmenter(const DetectorSettings &settings)
    : positive_(settings.positive_speech_threshold),
      negative_(settings.negative_speech_threshold),
      pre_pad_(ms_to_samples(settings.pre_speech_pad_ms, settings.sample_rate)),
      post_pad_(ms_to_samples(settings.post_speech_pad_ms, settings.sample_rate)),
      redemption_(ms_to_samples(settings.redemption_ms, settings.sample_rate)),
      min_speech_(ms_to_samples(settings.min_speech_ms, settings.sample_rate)) {}

void SpeechSegmenter::push_frame(std::span<const float> frame, float probability,
                                 std::vector<SpeechTransition> &out) {
    // Taken before the append, because candidate and silence starts are stored as offsets into
    // held_.
    const std::size_t frame_begin = held_.size();
    held_.insert(held_.end(), frame.begin(), frame.end());

    switch (phase_) {
    case Phase::silence:
        if (probability > positive_) {
            phase_ = Phase::candidate;
            candidate_begin_ = frame_begin;
            candidate_length_ = 0;
        } else {
            keep_only_pre_pad();
            return;
        }
        // The opening frame counts towards the candidate's length, so it takes the same path as
        // the frames after it.
        [[fallthrough]];
    case Phase::candidate:
        if (probability < negative_) {
            phase_ = Phase::silence;  // a false alarm: its audio is just more pre-speech audio
            keep_only_pre_pad();
            return;
        }
        candidate_length_ += frame.size();
        // With 1440 samples as the minimum and 512-sample frames, two frames make 1024 and the
        // third makes 1536, so speech starts on the third.
        if (candidate_length_ > min_speech_) {
            phase_ = Phase::speech;
            silence_running_ = false;
            // The pad before the candidate was trimmed while in silence, so held_ is the whole utterance.
            out.emplace_back(SpeechStart{});
        }
        return;
    case Phase::speech:
        if (probability > positive_) {
            silence_running_ = false;
            return;
        }
        if (!silence_running_) {
            // A score between the thresholds cannot begin a silence, but it adds to one that is
            // already running.
            if (!(probability < negative_)) return;
            silence_running_ = true;
            silence_begin_ = frame_begin;
            silence_length_ = 0;
        }
        silence_length_ += frame.size();
        // With 9600 samples of redemption, 18 silent frames make 9216 and the 19th makes 9728,
        // which ends the speech.
        if (silence_length_ > redemption_) end_speech(out);
        return;
    }
}

void SpeechSegmenter::end_speech(std::vector<SpeechTransition> &out) {
    // Capped at what is held, since a post-pad longer than the silence would reach past the audio
    // received so far. The copy below must come before the trim, which erases the front of held_.
    const std::size_t utterance_end = std::min(held_.size(), silence_begin_ + post_pad_);
    out.emplace_back(SpeechEnd{std::vector<float>(held_.begin(), held_.begin() + utterance_end)});
    phase_ = Phase::silence;
    silence_running_ = false;
    keep_only_pre_pad();  // the trailing silence is the next utterance's pre-speech audio
}

// Erasing from the front shifts every offset into held_, so callers switch to the silence phase
// first, where no stored offset is in use.
void SpeechSegmenter::keep_only_pre_pad() {
    if (held_.size() > pre_pad_) held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(pre_pad_));
}

void SpeechSegmenter::discard_held_audio() {
    switch (phase_) {
    case Phase::silence:
        held_.clear();
        return;
    case Phase::candidate:
        // The candidate's own frames stay, and its start moves to 0 to match the shortened buffer.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(candidate_begin_));
        candidate_begin_ = 0;
        return;
    case Phase::speech:
        return;  // what is held is the utterance itself
    }
}

}  // namespace veska::speech_gate
