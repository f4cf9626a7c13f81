// Live speech gate: decides, chunk by chunk, whether a live recording's audio holds speech worth
// transcribing.
//
// Two tests must agree. A plain energy test (RMS at least -50 dBFS) rejects quiet chunks cheaply, and a
// voice-activity detector over the Silero model tracks whether someone is speaking. The detector sees every
// chunk, loud or quiet, so its recurrent state follows the whole recording; the gate only remembers the
// detector's last reported state, so speech that runs across a chunk boundary keeps the next chunk open.
//
// The detector sits behind `VoiceActivityDetector` so that the gate's bookkeeping can be tested with a
// scripted detector; `create_silero_detector` makes the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"

namespace veska::speech_gate {

// Settings of the voice-activity detector. Durations are rounded to whole samples at `sample_rate`.
struct DetectorSettings {
    float positive_speech_threshold = 0.5f;   // a frame scoring above this may begin speech
    float negative_speech_threshold = 0.35f;  // a frame scoring below this counts as silence
    std::uint32_t pre_speech_pad_ms = 600;    // audio kept before a detected speech start
    std::uint32_t post_speech_pad_ms = 0;     // silence kept after the last speech of an utterance
    std::uint32_t redemption_ms = 600;        // speech ends after more than this much silence
    std::uint32_t min_speech_ms = 90;         // speech starts once it has lasted more than this
    std::uint32_t sample_rate = 16000;        // the only rate the Silero model is run at here
};

// Speech has begun (it has lasted longer than the minimum).
struct SpeechStart {};
// Speech has ended; `samples` is the utterance, from the pre-speech pad to the end of its last speech.
struct SpeechEnd {
    std::vector<float> samples;
};
using SpeechTransition = std::variant<SpeechStart, SpeechEnd>;

class VoiceActivityDetector {
public:
    virtual ~VoiceActivityDetector() = default;

    // Consumes the next samples of the recording (any count; a partial frame waits for the next call) and
    // returns the transitions they caused, in order.
    virtual quorix::Result<std::vector<SpeechTransition>> process(std::span<const float> samples) = 0;

    // Drops the audio held while no speech is going on (the pre-speech pad). Model state and any speech
    // that may be beginning are kept.
    virtual void discard_held_audio() = 0;
};

// The Silero detector: one single-threaded ONNX Runtime session over the model built into the program.
quorix::Result<std::unique_ptr<VoiceActivityDetector>> create_silero_detector(const DetectorSettings &settings = {});

// -50 dBFS: 10^(-50/20).
inline constexpr double kSpeechEnergyThreshold = 0.0031622776;

class LiveSpeechGate {
public:
    explicit LiveSpeechGate(std::unique_ptr<VoiceActivityDetector> detector);

    // True when the chunk is loud enough and the detector was in speech as it began or speech started within
    // it. A detector error is returned as it is and leaves the gate's state unchanged.
    quorix::Result<bool> chunk_has_speech(std::span<const float> samples);

    bool in_speech() const { return in_speech_; }
    bool speech_seen() const { return speech_seen_; }

private:
    std::unique_ptr<VoiceActivityDetector> detector_;
    bool in_speech_ = false;
    bool speech_seen_ = false;
};

// RMS of the samples, each clamped to [-1, 1]; 0 for no samples.
double clamped_rms(std::span<const float> samples);

}  // namespace veska::speech_gate
