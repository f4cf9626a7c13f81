// The gate's bookkeeping with a scripted detector: the energy test, how transitions open and close it,
// when it asks the detector to drop held audio, and detector errors.
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech_gate/speech_gate.h"

namespace veska::speech_gate {
namespace {

using Transitions = std::vector<SpeechTransition>;
using Reply = quorix::Result<Transitions>;

// Answers each process call with the next scripted reply (no transitions once the script runs out).
struct ScriptedDetector : VoiceActivityDetector {
    std::deque<Reply> replies;
    int *discards;
    std::size_t *samples_seen;

    ScriptedDetector(std::deque<Reply> script, int *discard_count, std::size_t *seen)
        : replies(std::move(script)), discards(discard_count), samples_seen(seen) {}

    Reply process(std::span<const float> samples) override {
        *samples_seen += samples.size();
        if (replies.empty()) return Transitions{};
        Reply r = std::move(replies.front());
        replies.pop_front();
        return r;
    }
    void discard_held_audio() override { ++*discards; }
};

struct Harness {
    int discards = 0;
    std::size_t samples_seen = 0;
    LiveSpeechGate gate;

    explicit Harness(std::deque<Reply> script)
        : gate(std::make_unique<ScriptedDetector>(std::move(script), &discards, &samples_seen)) {}
};

Transitions start() { return {SpeechStart{}}; }
Transitions end() { return {SpeechEnd{std::vector<float>(512, 0.1f)}}; }
Transitions start_and_end() { return {SpeechStart{}, SpeechEnd{}}; }
Transitions end_and_start() { return {SpeechEnd{}, SpeechStart{}}; }

std::vector<float> constant(float value, std::size_t n = 16000) { return std::vector<float>(n, value); }

TEST(LiveSpeechGate, EnergyTestWhileTheDetectorIsInSpeech) {
    std::vector<float> one_loud_sample = constant(0.0f, 200000);
    one_loud_sample[0] = 100.0f;  // clamped to 1: RMS 1/sqrt(200000), about 0.0022
    struct Case {
        const char *name;
        std::vector<float> samples;
        bool speech;
    } cases[] = {
        {"digital silence", constant(0.0f), false},
        {"constant 0.003 is below -50 dBFS", constant(0.003f), false},
        {"constant 0.0032 passes", constant(0.0032f), true},
        {"negative samples count by magnitude", constant(-0.0032f), true},
        {"samples beyond full scale are clamped", one_loud_sample, false},
        {"empty chunk", {}, false},
    };
    for (const auto &c : cases) {
        Harness h({start()});
        ASSERT_TRUE(*h.gate.chunk_has_speech(constant(0.5f)));
        auto result = h.gate.chunk_has_speech(c.samples);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(*result, c.speech) << c.name;
        EXPECT_TRUE(h.gate.in_speech()) << c.name;
        EXPECT_EQ(h.samples_seen, 16000 + c.samples.size()) << c.name << ": the detector sees every chunk";
    }
}

TEST(LiveSpeechGate, TransitionsOpenTheChunkTheyHappenIn) {
    struct Case {
        const char *name;
        std::deque<Reply> script;  // one reply per loud chunk
        std::vector<bool> speech;
        bool in_speech_after;
    } cases[] = {
        {"no speech", {Transitions{}, Transitions{}}, {false, false}, false},
        {"speech starts", {Transitions{}, start()}, {false, true}, true},
        {"speech continues into the next chunk", {start(), Transitions{}}, {true, true}, true},
        {"the chunk in which speech ends counts", {start(), end(), Transitions{}}, {true, true, false}, false},
        {"start and end within one chunk counts", {start_and_end(), Transitions{}}, {true, false}, false},
        {"end and a new start within one chunk", {start(), end_and_start()}, {true, true}, true},
    };
    for (auto &c : cases) {
        Harness h(std::move(c.script));
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.speech.size(); ++i) got.push_back(*h.gate.chunk_has_speech(constant(0.2f)));
        EXPECT_EQ(got, c.speech) << c.name;
        EXPECT_EQ(h.gate.in_speech(), c.in_speech_after) << c.name;
    }
}

TEST(LiveSpeechGate, HeldAudioIsDiscardedOnlyBeforeTheFirstSpeech) {
    Harness h({Transitions{}, Transitions{}, start(), end(), Transitions{}, Transitions{}});
    std::vector<int> discards_after_each;
    for (int i = 0; i < 6; ++i) {
        (void)h.gate.chunk_has_speech(constant(0.2f));
        discards_after_each.push_back(h.discards);
    }
    EXPECT_EQ(discards_after_each, (std::vector<int>{1, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(h.gate.speech_seen());

    Harness quick({start_and_end()});  // speech seen within the first chunk: nothing is dropped
    (void)quick.gate.chunk_has_speech(constant(0.2f));
    EXPECT_EQ(quick.discards, 0);
    EXPECT_TRUE(quick.gate.speech_seen());
}

TEST(LiveSpeechGate, DetectorErrorIsReturnedAndLeavesTheStateAlone) {
    Harness fresh({quorix::fail("model exploded")});
    auto first = fresh.gate.chunk_has_speech(constant(0.2f));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "model exploded");
    EXPECT_FALSE(fresh.gate.speech_seen());
    EXPECT_EQ(fresh.discards, 0);

    Harness speaking({start(), quorix::fail("model exploded"), Transitions{}});
    ASSERT_TRUE(*speaking.gate.chunk_has_speech(constant(0.2f)));
    EXPECT_FALSE(speaking.gate.chunk_has_speech(constant(0.2f)).ok());
    EXPECT_TRUE(speaking.gate.in_speech());
    EXPECT_TRUE(speaking.gate.speech_seen());
    EXPECT_TRUE(*speaking.gate.chunk_has_speech(constant(0.2f)));  // still in speech afterwards
}

}  // namespace
}  // namespace veska::speech_gate
