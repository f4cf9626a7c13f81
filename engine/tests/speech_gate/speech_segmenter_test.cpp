// The detector's timing rules with made-up frame probabilities: 512-sample frames at 16 kHz (32 ms), so
// the minimum speech (more than 90 ms) is 3 frames, the redemption (more than 600 ms) 19 frames and the
// pre-speech pad 9,600 samples.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech_gate/speech_segmenter.h"

namespace veska::speech_gate {
namespace {

constexpr std::size_t kFrame = 512;

// Each frame is filled with its own index, so an utterance shows which frames it holds.
struct Feed {
    SpeechSegmenter segmenter{DetectorSettings{}};
    std::size_t frames = 0;
    std::string events;  // "S@3 E@25": the frame index at which each transition came
    std::vector<std::vector<float>> utterances;

    explicit Feed(const DetectorSettings &settings = {}) : segmenter(settings) {}

    void push(float probability, std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<float> frame(kFrame, static_cast<float>(frames));
            std::vector<SpeechTransition> out;
            segmenter.push_frame(frame, probability, out);
            for (auto &t : out) {
                if (!events.empty()) events += ' ';
                if (auto *end = std::get_if<SpeechEnd>(&t)) {
                    events += "E@" + std::to_string(frames);
                    utterances.push_back(std::move(end->samples));
                } else {
                    events += "S@" + std::to_string(frames);
                }
            }
            ++frames;
        }
    }
};

struct Run {
    float probability;
    std::size_t frames;
};
struct TimingCase {
    const char *name;
    std::vector<Run> runs;
    const char *events;
};

TEST(SpeechSegmenter, StartsAfterTheMinimumSpeechAndEndsAfterTheRedemption) {
    const TimingCase cases[] = {
        {"two speech frames are too short", {{0.9f, 2}, {0.1f, 30}}, ""},
        {"the third speech frame starts speech", {{0.9f, 3}}, "S@2"},
        {"exactly the positive threshold is not speech", {{0.5f, 5}}, ""},
        {"frames between the thresholds carry a candidate", {{0.9f, 1}, {0.4f, 2}}, "S@2"},
        {"a drop below the negative threshold cancels a candidate", {{0.9f, 2}, {0.2f, 1}, {0.9f, 2}}, ""},
        {"18 silent frames keep speech", {{0.9f, 3}, {0.1f, 18}}, "S@2"},
        {"the 19th silent frame ends speech", {{0.9f, 3}, {0.1f, 19}}, "S@2 E@21"},
        {"frames between the thresholds do not begin a silence", {{0.9f, 3}, {0.4f, 40}}, "S@2"},
        {"frames between the thresholds extend a silence", {{0.9f, 3}, {0.1f, 1}, {0.4f, 18}}, "S@2 E@21"},
        {"a speech frame clears the silence", {{0.9f, 3}, {0.1f, 18}, {0.9f, 1}, {0.1f, 18}}, "S@2"},
        {"speech can start again after it ended", {{0.9f, 3}, {0.1f, 19}, {0.9f, 3}}, "S@2 E@21 S@24"},
    };
    for (const auto &c : cases) {
        Feed feed;
        for (const auto &run : c.runs) feed.push(run.probability, run.frames);
        EXPECT_EQ(feed.events, c.events) << c.name;
    }
}

TEST(SpeechSegmenter, UtteranceRunsFromThePrePadToTheStartOfItsSilence) {
    Feed feed;
    feed.push(0.1f, 30);  // frames 0-29: silence
    feed.push(0.9f, 8);   // frames 30-37: speech
    feed.push(0.1f, 19);  // frames 38-56: silence ends it
    ASSERT_EQ(feed.events, "S@32 E@56");
    const auto &u = feed.utterances.at(0);
    ASSERT_EQ(u.size(), 9600u + 8 * kFrame);
    EXPECT_EQ(u.front(), 11.0f);  // 9,600 samples before frame 30 begin 3/4 into frame 11
    EXPECT_EQ(u[9600 - 1], 29.0f);
    EXPECT_EQ(u[9600], 30.0f);
    EXPECT_EQ(u.back(), 37.0f);

    DetectorSettings padded;
    padded.post_speech_pad_ms = 100;  // 1,600 samples of the silence stay
    Feed with_post_pad(padded);
    with_post_pad.push(0.9f, 8);
    with_post_pad.push(0.1f, 19);
    const auto &v = with_post_pad.utterances.at(0);
    ASSERT_EQ(v.size(), 8 * kFrame + 1600);
    EXPECT_EQ(v.back(), 11.0f);  // the 1,600th silent sample lies in frame 8 + 3
}

TEST(SpeechSegmenter, DiscardDropsOnlyThePreSpeechAudio) {
    Feed feed;
    feed.push(0.1f, 10);
    EXPECT_EQ(feed.segmenter.held_samples(), 10 * kFrame);
    feed.segmenter.discard_held_audio();
    EXPECT_EQ(feed.segmenter.held_samples(), 0u);

    feed.push(0.1f, 5);    // frames 10-14
    feed.push(0.9f, 1);    // frame 15: a candidate
    feed.segmenter.discard_held_audio();
    EXPECT_EQ(feed.segmenter.held_samples(), kFrame);
    feed.push(0.9f, 2);    // the candidate still becomes speech
    EXPECT_EQ(feed.events, "S@17");
    feed.segmenter.discard_held_audio();  // in speech: the utterance is kept
    EXPECT_EQ(feed.segmenter.held_samples(), 3 * kFrame);
    feed.push(0.1f, 19);
    ASSERT_EQ(feed.utterances.size(), 1u);
    EXPECT_EQ(feed.utterances[0].size(), 3 * kFrame);
    EXPECT_EQ(feed.utterances[0].front(), 15.0f);
}

TEST(SpeechSegmenter, HeldAudioStaysWithinThePrePadWhileSilent) {
    Feed feed;
    feed.push(0.1f, 1000);
    EXPECT_EQ(feed.segmenter.held_samples(), 9600u);
    feed.push(0.9f, 2);
    feed.push(0.1f, 1000);  // a false alarm also falls back to the pad
    EXPECT_EQ(feed.segmenter.held_samples(), 9600u);
}

}  // namespace
}  // namespace veska::speech_gate
