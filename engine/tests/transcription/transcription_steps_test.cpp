// The pure steps of a transcription: joining a run's segments (cleaning each on its own), the segment
// confidence, the language choice, the thread count, the live run settings and the vocabulary prompt.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vocabulary/vocabulary.h"
#include "whisper/transcription.h"

namespace {

using namespace veska::whisper;
using quorix::meetings_core::HardwareProfile;
using quorix::meetings_core::PerformanceTier;

// Text of nullopt stands for a segment that could not be read, which differs from blank text:
// join_segments leaves the former out of the confidence but counts the latter.
SegmentReading segment(std::optional<std::string> text, std::optional<float> confidence = std::nullopt,
                       std::optional<std::vector<WordTiming>> words = std::nullopt) {
    return SegmentReading{std::move(text), confidence, std::move(words)};
}

TEST(JoinSegments, CleansEachSegmentOnItsOwn) {
    // One stock phrase or one loop empties only its own segment; the rest of the recording stays.
    auto joined = join_segments({
        segment("  Good morning everyone. "),
        segment(" [Applause] "),
        segment(" the the the budget is approved"),
        segment("so so so so so so so so so so so so"),
        segment(" Thanks.", std::nullopt),
    });
    // The applause tag and the loop of "so" vanish without leaving a double space, while the
    // stuttered "the the the" shrinks to one word and keeps the rest of its segment.
    EXPECT_EQ(joined.text, "Good morning everyone. the budget is approved Thanks.");
}

TEST(JoinSegments, RepetitionAcrossSegmentsIsNotCollapsed) {
    // Ordinary repetition over a long conversation: every word recurs, yet no segment is mostly repeats.
    std::vector<SegmentReading> segments;
    for (int i = 0; i < 6; ++i) segments.push_back(segment("we need the numbers by friday"));
    const auto joined = join_segments(std::move(segments));
    // Six copies of 29 characters plus the five single spaces between them make 179, so a dropped
    // or shortened copy changes the size.
    EXPECT_EQ(joined.text.size(), 6 * std::string("we need the numbers by friday").size() + 5);
}

// The divisor is the number of readable segments with a confidence, not the number of segments. In
// the third case (0.9 + 0.5) / 2 is 0.7, where dividing by three would give about 0.47. With
// nothing to average the result is 0.
TEST(JoinSegments, ConfidenceIsTheMeanOverSegmentsThatHaveOne) {
    struct Case {
        const char *name;
        std::vector<SegmentReading> segments;
        float confidence;
    };
    const Case cases[] = {
        {"no segments", {}, 0.0f},
        {"none has one", {segment("a"), segment("b")}, 0.0f},
        {"mean of those that have one", {segment("a", 0.9f), segment("b"), segment("c", 0.5f)}, 0.7f},
        {"a blank segment still counts", {segment("a", 0.9f), segment("   ", 0.3f)}, 0.6f},
        {"a cleaned-away segment still counts", {segment("a", 1.0f), segment("[Music playing]", 0.0f)}, 0.5f},
        {"an unreadable segment counts for nothing", {segment("a", 0.8f), segment(std::nullopt, 0.1f)}, 0.8f},
    };
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(join_segments(c.segments).confidence, c.confidence) << c.name;
    }
    // The blank segment adds to the mean but nothing to the text, not even a space.
    EXPECT_EQ(join_segments({segment("   ", 0.3f)}).text, "");
}

TEST(JoinSegments, WordTimingsComeFromTheFirstSegmentThatHasWords) {
    const std::vector<WordTiming> first = {{"Hello", 0.0, 0.5}};
    const std::vector<WordTiming> second = {{"world", 1.0, 1.5}};
    // The first segment has text but no words, so the search moves on to the second. The third
    // segment's words are not appended to those found.
    auto joined = join_segments({segment("..."), segment("Hello", 0.5f, first), segment("world", 0.5f, second)});
    ASSERT_TRUE(joined.word_timings.has_value());
    EXPECT_EQ(*joined.word_timings, first);
    // Without words in any segment the timings are absent, not an empty list; expect_well_formed
    // in the fixture holds real runs to the same rule.
    EXPECT_FALSE(join_segments({segment("a"), segment("b")}).word_timings.has_value());
    EXPECT_FALSE(join_segments({}).is_partial);
}

// The product of n usable probabilities is taken to the power 1/n. For 0.25 and 1.0 that is the
// square root of 0.25, or 0.5, where the arithmetic mean would be 0.625. Ids from 50256 up are
// left out, as are probabilities that are zero, negative or not finite, and they do not count
// towards n either: 0.81 and 1.0 give 0.9 although two more tokens stand between them.
TEST(SegmentConfidence, GeometricMeanOfTextTokenProbabilities) {
    using api::TokenProbability;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        std::vector<TokenProbability> tokens;
        std::optional<float> confidence;
    };
    const Case cases[] = {
        {"no tokens", {}, std::nullopt},
        {"only special tokens", {{50256, 0.9f}, {50363, 0.8f}}, std::nullopt},
        {"only unusable probabilities", {{10, 0.0f}, {11, -0.5f}, {12, nan}, {13, inf}}, std::nullopt},
        {"geometric, not arithmetic", {{10, 0.25f}, {11, 1.0f}}, 0.5f},
        {"special and unusable tokens are left out", {{10, 0.81f}, {50257, 0.01f}, {11, 0.0f}, {12, 1.0f}}, 0.9f},
        {"capped at 1", {{10, 1.5f}, {11, 1.2f}}, 1.0f},
        {"the last text token id is 50255", {{50255, 0.5f}}, 0.5f},
    };
    for (const auto &c : cases) {
        const auto got = segment_confidence(c.tokens);
        // Fatal, because the expected value is dereferenced below and must be present whenever the
        // result is.
        ASSERT_EQ(got.has_value(), c.confidence.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.confidence, 1e-6) << c.name;
        }
    }
}

// A code of nullopt asks for detection, so absent and "auto" come out alike, and only
// "auto-translate" turns translation on. A language name is passed through as given: "english" is
// not shortened to "en".
TEST(ChooseLanguage, AutomaticTranslatingAndKnownCodes) {
    struct Case {
        const char *name;
        std::optional<std::string> language;
        std::optional<std::string> code;
        bool translate;
    };
    const Case cases[] = {
        {"absent detects", std::nullopt, std::nullopt, false},
        {"auto detects", "auto", std::nullopt, false},
        {"auto-translate detects and translates", "auto-translate", std::nullopt, true},
        {"a code", "de", "de", false},
        {"a language name whisper.cpp knows", "english", "english", false},
    };
    for (const auto &c : cases) {
        auto choice = choose_language(c.language);
        ASSERT_TRUE(choice.ok()) << c.name;
        EXPECT_EQ(choice->code, c.code) << c.name;
        EXPECT_EQ(choice->translate, c.translate) << c.name;
    }
}

TEST(ChooseLanguage, UnknownLanguagesAreRefused) {
    // Matching is exact: case counts, a trailing space is not trimmed, and an empty string is not
    // the same as an absent language. The explicit length 4 keeps the null byte and the "x" after
    // it in the string; without it the text would end at "en", and a check that stops at the null
    // byte would go unnoticed.
    for (const std::string &language : {std::string("xx"), std::string("Auto"), std::string("en\0x", 4),
                                       std::string("EN"), std::string(""), std::string("auto ")}) {
        auto choice = choose_language(language);
        ASSERT_FALSE(choice.ok()) << language;
        EXPECT_EQ(choice.error(), "Unsupported language: " + language);
    }
}

// The tier sets the figure and the core count caps it: High gives 6 threads on 16 cores but 3 on a
// machine with 3.
TEST(TranscriptionThreads, TheTierFigureWithoutAGpu) {
    auto profile = [](std::uint8_t cores, PerformanceTier tier, bool gpu) {
        HardwareProfile p;
        p.cpu_cores = cores;
        p.performance_tier = tier;
        p.has_gpu_acceleration = gpu;
        return p;
    };
    EXPECT_EQ(transcription_threads(profile(16, PerformanceTier::High, false)), 6);
    EXPECT_EQ(transcription_threads(profile(16, PerformanceTier::Ultra, false)), 8);
    EXPECT_EQ(transcription_threads(profile(3, PerformanceTier::High, false)), 3);
    EXPECT_EQ(transcription_threads(profile(16, PerformanceTier::Low, false)), 2);
    // With a GPU back end the decoder runs there and whisper.cpp's default count stays.
    EXPECT_EQ(transcription_threads(profile(16, PerformanceTier::Ultra, true)), veska::whisper::api::default_thread_count());
}

TEST(LiveThreads, NeverMoreThanTheMachineHasAndNeverFewerAsItGrows) {
    int previous = 0;
    // Zero cores is included and must still give one thread. The range runs past 255, so a count
    // cut to eight bits could show up as a drop at 256.
    for (unsigned cores = 0; cores <= 300; ++cores) {
        const int threads = live_threads(cores);
        EXPECT_GE(threads, 1) << cores;
        EXPECT_LE(threads, static_cast<int>(std::max(cores, 1u))) << cores;
        EXPECT_GE(threads, previous) << cores;
        previous = threads;
    }
}

TEST(LiveRunParameters, AnOrdinaryRunWithTheLiveThreadsAndWindow) {
    HardwareProfile profile;
    profile.cpu_cores = 16;
    const auto ordinary = run_parameters_for(profile, {std::string("en"), false}, "Quorix");
    // 32000 samples are 100 encoder positions of 320 samples; with a margin of 16 that makes 116,
    // rounded up to the next multiple of 32, which is 128. The last argument switches this
    // shortening on; with false the window is 0, meaning the whole one.
    const auto live = live_run_parameters(profile, 32000, {std::string("en"), false}, "Quorix", {true});
    EXPECT_EQ(live.threads, live_threads(16));
    EXPECT_EQ(live.audio_context, 128);
    EXPECT_EQ(live.beam_size, ordinary.beam_size);
    EXPECT_EQ(live.temperature, ordinary.temperature);
    EXPECT_EQ(live.language, ordinary.language);
    EXPECT_EQ(live.initial_prompt, ordinary.initial_prompt);
    EXPECT_EQ(live_run_parameters(profile, 32000, {}, "", {false}).audio_context, 0) << "the window stays whole";
}

// The expected windows follow from samples / 320 rounded up, plus 16, rounded up to a multiple of
// 32. 5120 samples give 16 + 16 = 32, and 5121 give 17 + 16 = 33, hence 64. At 29.5 s the sum is
// 1491, which rounds to 1504; that is beyond the 1500 positions of 30 s, so the answer is 0.
TEST(EncoderWindow, CoversTheWholeChunkOrIsTheWholeWindow) {
    struct Case {
        const char *name;
        std::size_t samples;
        int window;
    } cases[] = {
        {"one sample", 1, 32},
        {"the shortest run (0.2 s)", 3200, 32},
        {"16 positions fill the first step with the margin", 5120, 32},
        {"one sample more takes the next step", 5121, 64},
        {"a 2 s chunk", 32000, 128},
        {"29 s", 464000, 1472},
        {"29.5 s: the margin reaches the whole window", 472000, 0},
        {"30 s", 480000, 0},
        {"a chunk longer than the whole window", 40 * 16000, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encoder_window_for(c.samples), c.window) << c.name;
        EXPECT_TRUE(window_covers(encoder_window_for(c.samples), c.samples)) << c.name;
    }
    // 997 is no multiple of 320, so the lengths tried fall at changing offsets within a position,
    // and they go on past 30 s.
    for (std::size_t samples = 1; samples <= 600000; samples += 997) {
        const int window = encoder_window_for(samples);
        // The window is multiplied up to samples instead of dividing the samples down, so rounding
        // cannot hide a shortfall of less than one position.
        ASSERT_TRUE(window == 0 || static_cast<std::size_t>(window) * 320 >= samples) << samples;
        // A whole window is reported as 0, never as its own size.
        ASSERT_LT(window, kWholeEncoderWindow) << samples;
    }
    // 128 positions reach 40960 samples, short of the 64000 asked for.
    EXPECT_FALSE(window_covers(128, 4 * 16000)) << "a fixed window shorter than the audio";
    EXPECT_TRUE(window_covers(0, 40 * 16000));
}

TEST(Vocabulary, BuiltInListUnlessAnOverrideHoldsText) {
    const std::string built_in = veska::vocabulary::asr_prompt();
    EXPECT_TRUE(built_in.starts_with("Quorix, ")) << built_in;
    // Counting starts at 1 because n separators divide n + 1 names: 18 names need 17 separators.
    // Each search resumes two characters on, past the separator just found.
    std::size_t names = 1;
    for (std::size_t at = built_in.find(", "); at != std::string::npos; at = built_in.find(", ", at + 2)) ++names;
    EXPECT_EQ(names, 18u);

    veska::vocabulary::set_asr_prompt_override("Acme, Widget");
    EXPECT_EQ(veska::vocabulary::asr_prompt(), "Acme, Widget");
    veska::vocabulary::set_asr_prompt_override("");
    EXPECT_EQ(veska::vocabulary::asr_prompt(), built_in);
    // The override outlives the call that sets it, so this last reset also keeps it from reaching
    // later tests in the same process. The checks above are non-fatal, so a failed one does not
    // skip it.
    veska::vocabulary::set_asr_prompt_override(std::nullopt);
    EXPECT_EQ(veska::vocabulary::asr_prompt(), built_in);
}

}  // namespace
