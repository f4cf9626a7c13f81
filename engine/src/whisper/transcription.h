// What one transcription answers, and the pure steps that turn a finished run's segments into it.
//
// A run's text is made segment by segment: each segment is trimmed and cleaned on its own, and what survives
// is joined with single spaces. Cleaning the joined text instead would let one hallucinated "applause", or the
// ordinary repetition of a long conversation, empty a whole recording.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hardware/hardware_profile.h"
#include "base/result.h"
#include "whisper/live_tuning.h"
#include "whisper/whisper_api.h"
#include "whisper/word_timings.h"

namespace veska::whisper {

struct Transcription {
    std::string text;   // cleaned; may be empty
    float confidence = 0.0f;  // mean over the segments that have one; 0 when none has
    bool is_partial = false;  // the audio lasts less than 15 seconds
    std::optional<std::vector<WordTiming>> word_timings;  // of the first segment that yields words
    std::optional<std::string> language;  // whisper.cpp's code of the language the run used, given or detected
};

// One segment of a finished run as transcription reads it.
struct SegmentReading {
    std::optional<std::string> text;  // absent: unreadable, and the segment counts for nothing
    std::optional<float> confidence;
    std::optional<std::vector<WordTiming>> words;
};

// Joins a run's segments into text, mean confidence and word timings (is_partial is left false).
Transcription join_segments(std::vector<SegmentReading> segments);

// The geometric mean of the probabilities of a segment's text tokens (ids below 50256) whose probability is
// finite and above 0, capped at 1; absent when there is none.
std::optional<float> segment_confidence(std::span<const api::TokenProbability> tokens);

// The language whisper.cpp is told and whether it translates: absent and "auto" detect, "auto-translate"
// detects and translates into English, anything else must be a language whisper.cpp knows (compared exactly,
// so "Auto" is a language code) or fails with "Unsupported language: {language}".
struct LanguageChoice {
    std::optional<std::string> code;  // absent: detect
    bool translate = false;
};
quorix::Result<LanguageChoice> choose_language(const std::optional<std::string> &language);

// Threads of a run: without a GPU the tier's thread count, else whisper.cpp's default.
int transcription_threads(const quorix::meetings_core::HardwareProfile &profile);

// The run settings for this machine: the tier's beam size and temperature, its threads, the language choice
// and the vocabulary prompt (none when empty).
api::RunParameters run_parameters_for(const quorix::meetings_core::HardwareProfile &profile, LanguageChoice language,
                                      std::string prompt);
// The same with the language left to detection and the current vocabulary prompt: what a transcription uses
// unless its caller says otherwise.
api::RunParameters run_parameters_for(const quorix::meetings_core::HardwareProfile &profile);

// The settings of one live chunk of `samples`: those above, with the live thread count and encoder window
// (live_tuning.h) on a machine without GPU acceleration.
api::RunParameters live_run_parameters(const quorix::meetings_core::HardwareProfile &profile, std::size_t samples,
                                       LanguageChoice language, std::string prompt,
                                       LiveTuning tuning = kLiveTuning);

// The shortest audio handed to whisper.cpp, 0.2 s: its word alignment cannot run on less than 160 ms.
inline constexpr std::size_t kShortestRunSamples = 3200;

// Less than 15 seconds of 16 kHz audio.
inline bool is_partial_audio(std::size_t samples) { return static_cast<double>(samples) / 16000.0 < 15.0; }

}  // namespace veska::whisper
