// Transcription with the loaded model; see transcription.h and whisper_engine.h.
#include "whisper/transcription.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "text/utf8.h"
#include "vocabulary/vocabulary.h"
#include "whisper/cleaning.h"
#include "whisper/whisper_engine.h"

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
        if (!result.word_timings && segment.words) result.word_timings = std::move(segment.words);
        if (!segment.text) continue;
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

std::optional<float> segment_confidence(std::span<const api::TokenProbability> tokens) {
    float log_sum = 0.0f;
    std::size_t kept = 0;
    for (const auto &token : tokens) {
        if (token.id >= kFirstSpecialToken || !std::isfinite(token.p) || token.p <= 0.0f) continue;
        log_sum += std::log(token.p);
        ++kept;
    }
    if (kept == 0) return std::nullopt;
    return std::min(1.0f, std::exp(log_sum / static_cast<float>(kept)));
}

quorix::Result<LanguageChoice> choose_language(const std::optional<std::string> &language) {
    if (!language || *language == "auto") return LanguageChoice{};
    if (*language == "auto-translate") return LanguageChoice{std::nullopt, true};
    if (!api::is_known_language(*language)) return quorix::fail("Unsupported language: " + *language);
    return LanguageChoice{*language, false};
}

int transcription_threads(const quorix::meetings_core::HardwareProfile &profile) {
    const auto tuning = profile.get_whisper_config();
    if (profile.has_gpu_acceleration || !tuning.threads || *tuning.threads == 0) return api::default_thread_count();
    return static_cast<int>(std::min<std::size_t>(*tuning.threads, 255));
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

std::optional<float> WhisperEngine::segment_confidence_from_state(const api::State &state, int segment) {
    const auto tokens = api::segment_token_probabilities(state, segment);
    return segment_confidence(tokens);
}

quorix::Result<Transcription> WhisperEngine::transcribe_audio_with_confidence(std::vector<float> audio,
                                                                              std::optional<std::string> language) {
    // Held for the whole run: a model swap waits until the run is over, other runs go on beside it.
    std::shared_lock lock(context_mutex_);
    if (!context_) return quorix::fail("No model loaded. Please load a model first.");
    if (audio.empty()) return quorix::fail("Input sample buffer was empty.");
    auto choice = choose_language(language);
    if (!choice) return quorix::fail(choice.error());

    const api::RunParameters parameters = run_parameters_for(quorix::meetings_core::HardwareProfile::detect(),
                                                             std::move(choice.value()), vocabulary::asr_prompt());

    // whisper.cpp's word alignment filters over at least 160 ms of audio and ends the process on less, so
    // shorter audio (a live recording's last chunk can be a tenth of a second) is run with silence after it.
    // Its duration, and so its word timings and partial flag, stay those of the audio as given.
    const std::size_t samples = audio.size();
    if (audio.size() < kShortestRunSamples) audio.resize(kShortestRunSamples, 0.0f);

    auto state = api::create_state(*context_);
    if (!state) return quorix::fail(state.error());
    if (auto ran = api::run_full(*context_, *state.value(), parameters, audio); !ran) return quorix::fail(ran.error());

    const std::int64_t duration_cs = std::max<std::int64_t>(1, static_cast<std::int64_t>(samples / 160));
    const int count = api::segment_count(*state.value());
    std::vector<SegmentReading> segments;
    segments.reserve(static_cast<std::size_t>(std::max(count, 0)));
    bool have_words = false;
    for (int i = 0; i < count; ++i) {
        SegmentReading segment;
        segment.text = api::segment_text(*state.value(), i);
        if (segment.text) segment.confidence = segment_confidence_from_state(*state.value(), i);
        // Only the first segment that yields words is asked for them.
        if (!have_words) {
            segment.words = words_from_state(context_->get(), state.value()->get(), i, 0, duration_cs);
            have_words = segment.words.has_value();
        }
        segments.push_back(std::move(segment));
    }
    Transcription result = join_segments(std::move(segments));
    result.is_partial = is_partial_audio(samples);
    return result;
}

}  // namespace veska::whisper
