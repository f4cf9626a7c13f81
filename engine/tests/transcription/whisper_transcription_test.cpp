// Transcription with the random-weight tiny model (the whisper_tiny_model fixture). Its text is meaningless,
// so these tests check what does not depend on the words: the errors, the partial flag, the shape of the
// result, and that runs sharing one loaded model give the same answers at once as one after another.
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/resample.h"
#include "capture/wav.h"
#include "model_files.h"
#include "text/utf8.h"
#include "vocabulary/vocabulary.h"
#include "whisper/whisper_engine.h"

namespace {

using namespace veska::whisper;
using veska::test::random_tiny_model;
using quorix::testing::TempDir;

// The jfk recording (11 s) as 16 kHz mono, repeated or cut to `samples`.
std::vector<float> speech(std::size_t samples) {
    auto wav = veska::capture::read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    EXPECT_TRUE(wav.ok());
    const auto mono = veska::capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
    std::vector<float> audio;
    audio.reserve(samples);
    while (audio.size() < samples) {
        audio.insert(audio.end(), mono.begin(), mono.begin() + std::min(mono.size(), samples - audio.size()));
    }
    return audio;
}

class Transcribing : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(random_tiny_model())) << "run through ctest: the fixture makes it";
        std::filesystem::create_symlink(random_tiny_model(), dir_.path() / "ggml-tiny.bin");
        auto created = WhisperEngine::new_with_models_dir(dir_.path(), DownloadSettings{});
        ASSERT_TRUE(created.ok());
        engine_ = created.value();
    }
    void load() { ASSERT_TRUE(engine_->load_model("tiny").ok()); }

    static void expect_well_formed(const Transcription &t, std::size_t samples) {
        EXPECT_TRUE(quorix::text::is_valid_utf8(t.text));
        EXPECT_EQ(quorix::text::trim_whitespace(t.text), t.text);
        EXPECT_GE(t.confidence, 0.0f);
        EXPECT_LE(t.confidence, 1.0f);
        if (t.word_timings) {
            EXPECT_FALSE(t.word_timings->empty());
            const double duration = static_cast<double>(samples / 160) / 100.0;
            for (const auto &word : *t.word_timings) {
                EXPECT_LE(0.0, word.start);
                EXPECT_LE(word.start, word.end);
                EXPECT_LE(word.end, duration);
            }
        }
    }

    TempDir dir_;
    std::shared_ptr<WhisperEngine> engine_;
};

TEST_F(Transcribing, WithoutAModelFailsAndReleasesTheContext) {
    auto result = engine_->transcribe_audio_with_confidence(speech(16000), std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No model loaded. Please load a model first.");
    // Loading takes the context's write lock: it would wait forever if the failed call still held it.
    load();
    EXPECT_TRUE(engine_->is_model_loaded());
}

TEST_F(Transcribing, RefusesEmptyAudioAndUnknownLanguages) {
    load();
    struct Case {
        const char *name;
        std::size_t samples;
        std::optional<std::string> language;
        std::string error;
    };
    const Case cases[] = {
        {"empty audio", 0, std::nullopt, "Input sample buffer was empty."},
        {"unknown code", 16000, "xx", "Unsupported language: xx"},
        {"NUL inside a known code", 16000, std::string("en\0x", 4), std::string("Unsupported language: en\0x", 26)},
        {"Auto is a code, not detection", 16000, "Auto", "Unsupported language: Auto"},
    };
    for (const auto &c : cases) {
        auto result = engine_->transcribe_audio_with_confidence(speech(c.samples), c.language);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_TRUE(engine_->is_model_loaded());
}

TEST_F(Transcribing, RunsWithEveryKindOfLanguageRequest) {
    load();
    const auto audio = speech(2 * 16000);
    for (const std::optional<std::string> &language :
         {std::optional<std::string>(), std::optional<std::string>("auto"), std::optional<std::string>("en"),
          std::optional<std::string>("auto-translate")}) {
        auto result = engine_->transcribe_audio_with_confidence(audio, language);
        ASSERT_TRUE(result.ok()) << language.value_or("(absent)") << ": " << result.error();
        EXPECT_TRUE(result->is_partial);
        expect_well_formed(*result, audio.size());
    }
}

TEST_F(Transcribing, PartialBelowFifteenSeconds) {
    load();
    for (const auto &[samples, partial] : {std::pair<std::size_t, bool>{239'999, true}, {240'000, false}}) {
        auto result = engine_->transcribe_audio_with_confidence(speech(samples), "en");
        ASSERT_TRUE(result.ok()) << samples << ": " << result.error();
        EXPECT_EQ(result->is_partial, partial) << samples;
        expect_well_formed(*result, samples);
    }
}

bool same(const Transcription &a, const Transcription &b) {
    return a.text == b.text && a.confidence == b.confidence && a.is_partial == b.is_partial &&
           a.word_timings == b.word_timings;
}

// Live chunks: detection names the language the chunk was transcribed in, a given language is kept, and no
// word timings are read (the live path has no use for them).
TEST_F(Transcribing, LiveChunksNameTheirLanguageAndReadNoWordTimings) {
    load();
    const auto audio = speech(2 * 16000);
    auto detected = engine_->transcribe_live_chunk(audio, std::nullopt);
    ASSERT_TRUE(detected.ok()) << detected.error();
    ASSERT_TRUE(detected->language.has_value());
    EXPECT_TRUE(api::is_known_language(*detected->language)) << *detected->language;
    EXPECT_FALSE(detected->word_timings.has_value());
    expect_well_formed(*detected, audio.size());
    for (const std::string &language : {*detected->language, std::string("en")}) {
        auto given = engine_->transcribe_live_chunk(audio, language);
        ASSERT_TRUE(given.ok()) << given.error();
        EXPECT_EQ(given->language, language);
    }
}

// Whole recordings keep their settings: the answer of a run of their own on a context loaded with DTW
// alignment and the ordinary parameters, with or without a language, and live chunks in between change nothing.
TEST_F(Transcribing, WholeRecordingsKeepTheirSettings) {
    load();
    const auto audio = speech(3 * 16000);
    api::ContextSettings settings;
    settings.dtw = dtw_parameters_for_model("tiny");
    auto context = api::create_context(random_tiny_model(), settings);
    ASSERT_TRUE(context.ok()) << context.error();
    for (const std::optional<std::string> &language : {std::optional<std::string>(), std::optional<std::string>("en")}) {
        SCOPED_TRACE(language.value_or("detected"));
        auto parameters = run_parameters_for(quorix::meetings_core::HardwareProfile::detect(), {language, false},
                                             veska::vocabulary::asr_prompt());
        auto state = api::create_state(*context.value());
        ASSERT_TRUE(state.ok());
        ASSERT_TRUE(api::run_full(*context.value(), *state.value(), parameters, audio).ok());
        std::vector<SegmentReading> segments;
        for (int i = 0; i < api::segment_count(*state.value()); ++i)
            segments.push_back({api::segment_text(*state.value(), i),
                                segment_confidence(api::segment_token_probabilities(*state.value(), i)), std::nullopt});
        const Transcription expected = join_segments(std::move(segments));

        for (int round = 0; round < 2; ++round) {
            auto whole = engine_->transcribe_audio_with_confidence(audio, language);
            ASSERT_TRUE(whole.ok()) << whole.error();
            EXPECT_EQ(whole->text, expected.text);
            EXPECT_EQ(whole->confidence, expected.confidence);
            ASSERT_TRUE(engine_->transcribe_live_chunk(audio, language).ok());
        }
    }
}

// An encoder window shorter than the audio never reaches whisper.cpp: the rest of the audio would go unheard,
// and on a context with DTW alignment whisper.cpp ends the process.
TEST_F(Transcribing, AWindowShorterThanTheAudioIsNotUsed) {
    load();
    const auto audio = speech(4 * 16000);
    auto parameters = run_parameters_for(quorix::meetings_core::HardwareProfile::detect());
    auto whole_window = engine_->transcribe_audio_with_confidence(audio, "en", parameters);
    parameters.audio_context = 128;  // 2.56 s
    auto short_window = engine_->transcribe_audio_with_confidence(audio, "en", parameters);
    ASSERT_TRUE(whole_window.ok() && short_window.ok());
    EXPECT_TRUE(same(*short_window, *whole_window)) << short_window->text << " / " << whole_window->text;
}

TEST_F(Transcribing, RunsSharingOneModelAtOnceMatchRunsOneAfterAnother) {
    load();
    const auto first = speech(3 * 16000);
    auto second = speech(5 * 16000);
    std::reverse(second.begin(), second.end());
    auto alone_first = engine_->transcribe_audio_with_confidence(first, "en");
    auto alone_second = engine_->transcribe_audio_with_confidence(second, "en");
    ASSERT_TRUE(alone_first.ok() && alone_second.ok());

    for (int round = 0; round < 2; ++round) {
        auto a = std::async(std::launch::async, [&] { return engine_->transcribe_audio_with_confidence(first, "en"); });
        auto b = std::async(std::launch::async, [&] { return engine_->transcribe_audio_with_confidence(second, "en"); });
        auto together_first = a.get();
        auto together_second = b.get();
        ASSERT_TRUE(together_first.ok() && together_second.ok());
        EXPECT_TRUE(same(*together_first, *alone_first)) << together_first->text << " / " << alone_first->text;
        EXPECT_TRUE(same(*together_second, *alone_second)) << together_second->text << " / " << alone_second->text;
    }
}

}  // namespace

namespace {

// whisper.cpp runs audio of 100 ms and more, but its word alignment cannot filter less than 160 ms and ends
// the process instead; a live recording's last chunk can be that short.
TEST_F(Transcribing, AudioOfATenthOfASecondOrSoIsTranscribedLikeAnyOther) {
    load();
    for (std::size_t samples : {1'600u, 2'000u, 2'559u, 2'560u}) {
        auto result = engine_->transcribe_audio_with_confidence(speech(samples), std::nullopt);
        ASSERT_TRUE(result.ok()) << samples << ": " << result.error();
        expect_well_formed(*result, samples);
    }
}

}  // namespace
