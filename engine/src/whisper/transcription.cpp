// The pure steps of a transcription; see transcription.h (the run itself is the transcriber's).
#include "whisper/transcription.h"

#include <algorithm>
#include <cmath>

#include "text/utf8.h"
#include "vocabulary/vocabulary.h"
#include "whisper/cleaning.h"

namespace veska::whisper {

namespace {

// Token ids from here on are special tokens (end of text, language, task, timestamps).
constexpr int kFirstSpecialToken = 50256;

}  // namespace

Transcription join_segments(std::vector<SegmentReading> segments) {
    Transcription result;
    float confidence_sum = 0.0f;
    std::size_t confident_segments = 0;
    for (auto &segment : segments) {
        // Taken before the text checks, so a segment whose text is absent or cleans away to
        // nothing can still supply the word timings.
        if (!result.word_timings && segment.words) result.word_timings = std::move(segment.words);
        if (!segment.text) continue;
        // Counted before cleaning, so a segment whose text is then dropped still weighs in the
        // mean: a kept segment at 0.9 and a dropped one at 0.5 give 0.7.
        if (segment.confidence) {
            confidence_sum += *segment.confidence;
            ++confident_segments;
        }
        const std::string cleaned = clean_repetitive_text(quorix::text::trim_whitespace(*segment.text));
        if (cleaned.empty()) continue;
        if (!result.text.empty()) result.text += ' ';
        result.text += cleaned;
    }
    if (confident_segments > 0) result.confidence = confidence_sum / static_cast<float>(confident_segments);
    return result;
}

// Averaging logarithms and raising e to the result gives the geometric mean without the underflow
// of a long product: 0.9 and 0.4 give the square root of 0.36, which is 0.6.
std::optional<float> segment_confidence(std::span<const api::TokenProbability> tokens) {
    float log_sum = 0.0f;
    std::size_t kept = 0;
    for (const auto &token : tokens) {
        // The logarithm of 0 is minus infinity and would pull the whole segment to 0, and a NaN
        // would spread through the sum.
        if (token.id >= kFirstSpecialToken || !std::isfinite(token.p) || token.p <= 0.0f) continue;
        log_sum += std::log(token.p);
        ++kept;
    }
    if (kept == 0) return std::nullopt;
    return std::min(1.0f, std::exp(log_sum / static_cast<float>(kept)));
}

quorix::Result<LanguageChoice> choose_language(const std::optional<std::string> &language) {
    // Both "auto" forms are settled before the lookup, since they are modes of this program's
    // choice and not language codes to be checked.
    if (!language || *language == "auto") return LanguageChoice{};
    if (*language == "auto-translate") return LanguageChoice{std::nullopt, true};
    if (!api::is_known_language(*language)) return quorix::fail("Unsupported language: " + *language);
    return LanguageChoice{*language, false};
}

int transcription_threads(const quorix::meetings_core::HardwareProfile &profile) {
    const auto tuning = profile.get_whisper_config();
    // A thread count of 0 is treated like a missing one.
    if (profile.has_gpu_acceleration || !tuning.threads || *tuning.threads == 0) return api::default_thread_count();
    // Capped before the cast, so an oversized count cannot turn into a negative int: 300 becomes
    // 255.
    return static_cast<int>(std::min<std::size_t>(*tuning.threads, 255));
}

api::RunParameters run_parameters_for(const quorix::meetings_core::HardwareProfile &profile) {
    return run_parameters_for(profile, LanguageChoice{}, vocabulary::asr_prompt());
}

api::RunParameters run_parameters_for(const quorix::meetings_core::HardwareProfile &profile, LanguageChoice language,
                                      std::string prompt) {
    const auto tuning = profile.get_whisper_config();
    api::RunParameters parameters;
    parameters.threads = transcription_threads(profile);
    parameters.beam_size = static_cast<int>(tuning.beam_size);
    parameters.temperature = tuning.temperature;
    parameters.language = std::move(language.code);
    parameters.translate = language.translate;
    parameters.initial_prompt = std::move(prompt);
    return parameters;
}

api::RunParameters live_run_parameters(const quorix::meetings_core::HardwareProfile &profile, std::size_t samples,
                                       LanguageChoice language, std::string prompt, LiveTuning tuning) {
    api::RunParameters parameters = run_parameters_for(profile, std::move(language), std::move(prompt));
    // With GPU acceleration a chunk keeps the general thread count and the default audio_context;
    // the two assignments below replace them only on the CPU.
    if (profile.has_gpu_acceleration) return parameters;
    const LiveRunShape shape = live_run_shape(profile.cpu_cores, samples, tuning);
    parameters.threads = shape.threads;
    parameters.audio_context = shape.audio_context;
    return parameters;
}

}  // namespace veska::whisper
