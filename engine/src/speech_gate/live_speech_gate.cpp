// The gate's per-chunk decision; see speech_gate.h for the reasoning.
#include <algorithm>
#include <cmath>

#include "speech_gate/speech_gate.h"

namespace veska::speech_gate {

double clamped_rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) {
        // NaN compares false both ways in clamp; count it as silence.
        double v = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), -1.0, 1.0);
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

LiveSpeechGate::LiveSpeechGate(std::unique_ptr<VoiceActivityDetector> detector) : detector_(std::move(detector)) {}

quorix::Result<bool> LiveSpeechGate::chunk_has_speech(std::span<const float> samples) {
    const bool loud_enough = !samples.empty() && clamped_rms(samples) >= kSpeechEnergyThreshold;
    bool active = in_speech_;

    auto transitions = detector_->process(samples);
    if (!transitions) return quorix::fail(transitions.error());

    for (const auto &transition : *transitions) {
        if (std::holds_alternative<SpeechStart>(transition)) {
            in_speech_ = true;
            speech_seen_ = true;
            active = true;
        } else {
            in_speech_ = false;  // the utterance's samples are not needed here
        }
    }
    if (!in_speech_ && !speech_seen_) detector_->discard_held_audio();

    return loud_enough && (active || in_speech_);
}

}  // namespace veska::speech_gate
