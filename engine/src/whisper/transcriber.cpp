// Loading and running the model; see transcriber.h.
#include "whisper/transcriber.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "whisper/live_tuning.h"
#include "whisper/word_timings.h"

namespace veska::whisper {

Transcriber::Transcriber() = default;

Transcriber::~Transcriber() = default;

quorix::Status Transcriber::load(const std::string &name, int fd, const api::ContextSettings &settings) {
    auto created = api::create_context(fd, settings);
    if (!created) return quorix::fail(created.error());
    api::ContextSettings live_settings = settings;
    live_settings.dtw.reset();
    live_settings.flash_attention = live_flash_attention(settings.use_gpu);
    auto live = api::create_context(fd, live_settings);
    if (!live) return quorix::fail(live.error());
    std::unique_ptr<api::Context> previous, previous_live;
    {
        std::unique_lock lock(mutex_);
        previous = std::move(context_);
        previous_live = std::move(live_context_);
        context_ = std::move(created).value();
        live_context_ = std::move(live).value();
        name_ = name;
    }
    return {};  // the previous contexts are freed here, outside the lock
}

void Transcriber::unload() {
    std::unique_ptr<api::Context> previous, previous_live;
    {
        std::unique_lock lock(mutex_);
        previous = std::move(context_);
        previous_live = std::move(live_context_);
        name_.reset();
    }
}

bool Transcriber::is_loaded() const {
    std::shared_lock lock(mutex_);
    return context_ != nullptr;
}

std::optional<std::string> Transcriber::current_model() const {
    std::shared_lock lock(mutex_);
    return name_;
}

quorix::Result<Transcription> Transcriber::transcribe(std::vector<float> audio,
                                                      const std::optional<std::string> &language,
                                                      api::RunParameters parameters) const {
    return run(false, std::move(audio), language, std::move(parameters));
}

quorix::Result<Transcription> Transcriber::transcribe_chunk(std::vector<float> audio,
                                                            const std::optional<std::string> &language,
                                                            api::RunParameters parameters) const {
    return run(true, std::move(audio), language, std::move(parameters));
}

quorix::Result<Transcription> Transcriber::run(bool live, std::vector<float> audio,
                                               const std::optional<std::string> &language,
                                               api::RunParameters parameters) const {
    // Held for the whole run: a model swap waits until the run is over, other runs go on beside it.
    std::shared_lock lock(mutex_);
    if (!context_) return quorix::fail("No model loaded. Please load a model first.");
    const api::Context &context = live ? *live_context_ : *context_;
    if (audio.empty()) return quorix::fail("Input sample buffer was empty.");
    auto choice = choose_language(language);
    if (!choice) return quorix::fail(choice.error());
    parameters.language = std::move(choice->code);
    parameters.translate = choice->translate;

    // whisper.cpp's word alignment filters over at least 160 ms of audio and ends the process on less, so
    // shorter audio (a live recording's last chunk can be a tenth of a second) is run with silence after it.
    // Its duration, and so its word timings and partial flag, stay those of the audio as given.
    const std::size_t samples = audio.size();
    if (audio.size() < kShortestRunSamples) audio.resize(kShortestRunSamples, 0.0f);
    // An encoder window shorter than the audio would leave the rest unheard (and end the process inside
    // whisper.cpp on a context with DTW alignment): such a window never reaches it.
    if (!window_covers(parameters.audio_context, audio.size())) parameters.audio_context = 0;

    auto state = api::create_state(context);
    if (!state) return quorix::fail(state.error());
    if (auto ran = api::run_full(context, *state.value(), parameters, audio); !ran) return quorix::fail(ran.error());

    const std::int64_t duration_cs = std::max<std::int64_t>(1, static_cast<std::int64_t>(samples / 160));
    const api::State &run = *state.value();
    const int count = api::segment_count(run);
    std::vector<SegmentReading> segments;
    segments.reserve(static_cast<std::size_t>(std::max(count, 0)));
    bool have_words = false;
    for (int i = 0; i < count; ++i) {
        SegmentReading segment;
        segment.text = api::segment_text(run, i);
        if (segment.text) segment.confidence = segment_confidence(api::segment_token_probabilities(run, i));
        // Only the first segment that yields words is asked for them.
        if (!live && !have_words) {
            segment.words = words_from_state(context, run, i, 0, duration_cs);
            have_words = segment.words.has_value();
        }
        segments.push_back(std::move(segment));
    }
    Transcription result = join_segments(std::move(segments));
    result.is_partial = is_partial_audio(samples);
    result.language = api::run_language(run);
    return result;
}

}  // namespace veska::whisper
