// The detector's state machine: turns a stream of scored frames into speech starts and ends.
//
// A frame scoring above the positive threshold opens a candidate; the candidate becomes speech once it has
// lasted longer than the minimum without a frame falling below the negative threshold (a drop ends it as a
// false alarm). Speech ends once the silence since the first frame below the negative threshold lasts longer
// than the redemption time; only a frame above the positive threshold clears that silence, frames between
// the thresholds let it run on. While no speech is going on the machine holds only the last pre-pad's worth
// of audio, so an utterance starts a little before its first speech frame.
//
// Kept free of the model so that the timing rules can be checked with made-up probabilities.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "speech_gate/speech_gate.h"

namespace veska::speech_gate {

class SpeechSegmenter {
public:
    explicit SpeechSegmenter(const DetectorSettings &settings);

    // One frame and its speech probability; transitions it causes are appended to `out`.
    void push_frame(std::span<const float> frame, float probability, std::vector<SpeechTransition> &out);

    // Outside speech: drops the held pre-speech audio, keeping a candidate that is still being confirmed.
    void discard_held_audio();

    bool in_speech() const { return phase_ == Phase::speech; }
    std::size_t held_samples() const { return held_.size(); }

private:
    enum class Phase { silence, candidate, speech };

    void keep_only_pre_pad();
    void end_speech(std::vector<SpeechTransition> &out);

    float positive_;
    float negative_;
    std::size_t pre_pad_;
    std::size_t post_pad_;
    std::size_t redemption_;
    std::size_t min_speech_;

    Phase phase_ = Phase::silence;
    std::vector<float> held_;          // pre-pad, then the candidate or utterance
    std::size_t candidate_begin_ = 0;  // index in held_ of the candidate's first frame
    std::size_t candidate_length_ = 0;
    bool silence_running_ = false;     // in speech: a silence has begun and not been cleared
    std::size_t silence_begin_ = 0;    // index in held_ where that silence began
    std::size_t silence_length_ = 0;
};

}  // namespace veska::speech_gate
