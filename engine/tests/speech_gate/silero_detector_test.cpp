// The gate over the real Silero model, on recorded and synthesised speech (16 kHz mono 16-bit fixtures).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "speech_gate/speech_gate.h"

namespace veska::speech_gate {
namespace {

std::vector<float> read_fixture(const std::string &name) {
    auto wav = capture::read_wav(std::string(QUORIX_TEST_DATA_DIR) + "/audio/" + name);
    EXPECT_TRUE(wav) << name << ": " << wav.error();
    return wav ? std::move(wav->samples) : std::vector<float>{};
}

std::vector<float> concat(std::vector<std::vector<float>> parts) {
    std::vector<float> all;
    for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f); }

std::span<const float> seconds(const std::vector<float> &audio, double from, double to) {
    std::size_t a = static_cast<std::size_t>(from * 16000), b = static_cast<std::size_t>(to * 16000);
    return std::span<const float>(audio).subspan(a, std::min(b, audio.size()) - a);
}

LiveSpeechGate make_gate() {
    auto detector = create_silero_detector();
    EXPECT_TRUE(detector.ok()) << detector.error();
    return LiveSpeechGate(std::move(detector.value()));
}

TEST(SileroSpeechGate, OpensOnRecordedSpeech) {
    const auto jfk = read_fixture("jfk.wav");
    ASSERT_GT(jfk.size(), 10u * 16000);
    auto gate = make_gate();
    // Live-sized chunks of two seconds: the recording is speech with short pauses throughout.
    std::string decisions;
    for (std::size_t at = 0; at < jfk.size(); at += 32000) {
        auto chunk = std::span<const float>(jfk).subspan(at, std::min<std::size_t>(32000, jfk.size() - at));
        auto speech = gate.chunk_has_speech(chunk);
        ASSERT_TRUE(speech.ok()) << speech.error();
        decisions += *speech ? 'y' : 'n';
    }
    EXPECT_EQ(decisions, "yyyyyy");
    EXPECT_TRUE(gate.speech_seen());
}

TEST(SileroSpeechGate, SynthesisedSentenceStartsAndEndsWithinOneChunk) {
    const auto sentence = read_fixture("espeak-budget-meeting.wav");
    auto gate = make_gate();
    auto speech = gate.chunk_has_speech(concat({silence(1.0), sentence, silence(1.0)}));
    ASSERT_TRUE(speech.ok()) << speech.error();
    EXPECT_TRUE(*speech);
    EXPECT_TRUE(gate.speech_seen());
    EXPECT_FALSE(gate.in_speech());
}

TEST(SileroSpeechGate, ChunkInWhichSpeechEndsCountsAndSilenceNeverDoes) {
    const auto sentence = read_fixture("espeak-budget-meeting.wav");
    auto gate = make_gate();
    EXPECT_FALSE(*gate.chunk_has_speech(silence(1.0)));
    EXPECT_TRUE(*gate.chunk_has_speech(seconds(sentence, 0.0, 1.5)));
    ASSERT_TRUE(gate.in_speech());
    // Digital silence shorter than the redemption time: the detector stays in speech, the chunk is silent.
    EXPECT_FALSE(*gate.chunk_has_speech(silence(0.3)));
    EXPECT_TRUE(gate.in_speech());
    // The rest of the sentence and a second of silence: speech ends here, and the chunk counts.
    auto rest = concat({std::vector<float>(sentence.begin() + 24000, sentence.end()), silence(1.0)});
    EXPECT_TRUE(*gate.chunk_has_speech(rest));
    EXPECT_FALSE(gate.in_speech());
    EXPECT_FALSE(*gate.chunk_has_speech(silence(2.0)));
}

std::vector<std::size_t> utterance_lengths(VoiceActivityDetector &detector, std::span<const float> audio,
                                           std::size_t piece) {
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < audio.size(); at += piece) {
        auto transitions = detector.process(audio.subspan(at, std::min(piece, audio.size() - at)));
        EXPECT_TRUE(transitions.ok());
        for (auto &t : *transitions) {
            if (auto *end = std::get_if<SpeechEnd>(&t)) lengths.push_back(end->samples.size());
        }
    }
    return lengths;
}

TEST(SileroDetector, PartialFramesCarryOverBetweenCalls) {
    const auto audio = concat({silence(0.5), read_fixture("espeak-budget-meeting.wav"), silence(1.0),
                               read_fixture("espeak-budget-meeting.wav"), silence(1.0)});
    auto whole = create_silero_detector();
    auto pieces = create_silero_detector();
    ASSERT_TRUE(whole.ok() && pieces.ok());
    auto in_one_call = utterance_lengths(**whole, audio, audio.size());
    EXPECT_EQ(in_one_call.size(), 2u);
    for (auto n : in_one_call) {
        EXPECT_GT(n, 2u * 16000);  // most of the 2.4 s sentence, with the pad
        EXPECT_LT(n, 3u * 16000 + 9600);
    }
    EXPECT_EQ(utterance_lengths(**pieces, audio, 777), in_one_call);
}

TEST(SileroDetector, RefusesRatesOtherThan16kHz) {
    DetectorSettings settings;
    settings.sample_rate = 8000;
    auto detector = create_silero_detector(settings);
    ASSERT_FALSE(detector.ok());
    EXPECT_NE(detector.error().find("16000"), std::string::npos);
}

}  // namespace
}  // namespace veska::speech_gate
