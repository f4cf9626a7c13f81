// Transcription with the random-weight tiny model (the whisper_tiny_model fixture). Its text is meaningless,
// so these tests check what does not depend on the words: the errors, the partial flag, the shape of the
// result, and that runs sharing one loaded model give the same answers at once as one after another.
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transcribing_fixture.h"

namespace {

using namespace veska::whisper;
using namespace veska::whisper::testing;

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
