// The fixture of the transcription tests: a Whisper engine over a models folder that holds the random-weight
// tiny model (the whisper_tiny_model fixture), and the jfk recording cut to any length.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/resample.h"
#include "capture/wav.h"
#include "model_files.h"
#include "text/utf8.h"
#include "whisper/whisper_engine.h"

namespace veska::whisper::testing {

using veska::test::random_tiny_model;
using quorix::testing::TempDir;

// The jfk recording (11 s) as 16 kHz mono, repeated or cut to `samples`.
inline std::vector<float> speech(std::size_t samples) {
    auto wav = veska::capture::read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    EXPECT_TRUE(wav.ok());
    const auto mono = veska::capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
    std::vector<float> audio;
    audio.reserve(samples);
    while (audio.size() < samples) {
        // The last pass takes only what is still missing. At 16 kHz an 11 s recording is 176000
        // samples, so a request for 320000 takes 176000 and then 144000.
        audio.insert(audio.end(), mono.begin(), mono.begin() + std::min(mono.size(), samples - audio.size()));
    }
    return audio;
}

class Transcribing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(random_tiny_model())) << "run through ctest: the fixture makes it";
        // The link gives the shared model file the name that load() relies on, in a models folder
        // of the test's own and without a copy.
        std::filesystem::create_symlink(random_tiny_model(), dir_.path() / "ggml-tiny.bin");
        auto created = WhisperEngine::new_with_models_dir(dir_.path(), DownloadSettings{});
        ASSERT_TRUE(created.ok());
        engine_ = created.value();
    }
    // Kept out of SetUp so that a test can use the engine before any model is loaded. A failed
    // assertion here returns from load() only; the calling test goes on.
    void load() { ASSERT_TRUE(engine_->load_model("tiny").ok()); }

    static void expect_well_formed(const Transcription &t, std::size_t samples) {
        EXPECT_TRUE(quorix::text::is_valid_utf8(t.text));
        EXPECT_EQ(quorix::text::trim_whitespace(t.text), t.text);
        EXPECT_GE(t.confidence, 0.0f);
        EXPECT_LE(t.confidence, 1.0f);
        // Absent timings are fine, but a list that is present must hold at least one word.
        if (t.word_timings) {
            EXPECT_FALSE(t.word_timings->empty());
            // Integer division counts whole 10 ms steps of 160 samples: 32000 samples give 200
            // steps, or 2.0 s, and 32100 samples give the same.
            const double duration = static_cast<double>(samples / 160) / 100.0;
            for (const auto &word : *t.word_timings) {
                EXPECT_LE(0.0, word.start);
                EXPECT_LE(word.start, word.end);
                EXPECT_LE(word.end, duration);
            }
        }
    }

    // Declared before engine_, because members are destroyed in reverse order: the fixture lets go
    // of the engine while the models folder still exists.
    TempDir dir_;
    std::shared_ptr<WhisperEngine> engine_;
};

// Confidence is compared exactly, with no tolerance, so two runs count as the same only if they
// computed identical values.
inline bool same(const Transcription &a, const Transcription &b) {
    return a.text == b.text && a.confidence == b.confidence && a.is_partial == b.is_partial &&
           a.word_timings == b.word_timings;
}

}  // namespace veska::whisper::testing
