// Live chunks and whole recordings side by side on the random-weight tiny model: live chunks name their
// language and read no word timings, the warm-up leaves no trace, whole recordings keep their settings, and an
// encoder window shorter than the audio never reaches whisper.cpp. Its text is meaningless, so the tests compare runs, never words.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transcribing_fixture.h"
#include "vocabulary/vocabulary.h"

namespace {

using namespace veska::whisper;
using namespace veska::whisper::testing;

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

// The warm-up of a newly loaded model leaves the model as it was, and a chunk transcribed after it gets the
// answer it got before: every run has a state of its own, so nothing of one run reaches the next (a state kept
// from run to run carries its sampling generator along and changes the text).
TEST_F(Transcribing, TheWarmUpLeavesTheModelAndLaterRunsAsTheyWere) {
    EXPECT_FALSE(engine_->warm_up().ok()) << "no model loaded yet";
    load();
    const auto audio = speech(2 * 16000);
    auto before = engine_->transcribe_live_chunk(audio, "en");
    ASSERT_TRUE(before.ok()) << before.error();
    auto warmed = engine_->warm_up();
    ASSERT_TRUE(warmed.ok()) << warmed.error();
    EXPECT_TRUE(engine_->is_model_loaded());
    EXPECT_EQ(engine_->current_model(), "tiny");
    auto after = engine_->transcribe_live_chunk(audio, "en");
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_TRUE(same(*after, *before)) << after->text << " / " << before->text;
}

// Whole recordings keep their settings: the answer of a run of their own on a context loaded with DTW
// alignment and the ordinary parameters, with or without a language.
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

        auto whole = engine_->transcribe_audio_with_confidence(audio, language);
        ASSERT_TRUE(whole.ok()) << whole.error();
        EXPECT_EQ(whole->text, expected.text);
        EXPECT_EQ(whole->confidence, expected.confidence);
    }
}

// An encoder window shorter than the audio never reaches whisper.cpp: the rest of the audio would go unheard,
// and on a context with DTW alignment whisper.cpp ends the process.
TEST_F(Transcribing, AWindowShorterThanTheAudioIsNotUsed) {
    load();
    const auto audio = speech(3 * 16000);
    auto parameters = run_parameters_for(quorix::meetings_core::HardwareProfile::detect());
    auto whole_window = engine_->transcribe_audio_with_confidence(audio, "en", parameters);
    parameters.audio_context = 128;  // 2.56 s
    auto short_window = engine_->transcribe_audio_with_confidence(audio, "en", parameters);
    ASSERT_TRUE(whole_window.ok() && short_window.ok());
    EXPECT_TRUE(same(*short_window, *whole_window)) << short_window->text << " / " << whole_window->text;
}

}  // namespace
