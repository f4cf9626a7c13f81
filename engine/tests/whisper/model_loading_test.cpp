// Loading the random-weight tiny model (the whisper_tiny_model fixture): a real load, a repeated load that
// creates no new context, swaps, and failed loads that leave the loaded model in place. Also checks that the
// fixture really decodes: a full whisper.cpp run over a second of speech completes.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <whisper.h>

#include "capture/wav.h"
#include "hardware/hardware_profile.h"
#include "model_files.h"
#include "whisper/whisper_engine.h"

namespace {

using namespace veska::whisper;
using veska::test::make_model_file;
using veska::test::random_tiny_model;
using quorix::testing::TempDir;

class ModelLoading : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(random_tiny_model())) << "run through ctest: the fixture makes it";
        auto created = WhisperEngine::new_with_models_dir(dir_.path(), DownloadSettings{});
        ASSERT_TRUE(created.ok());
        engine_ = created.value();
    }
    // Installs the random-weight model under a catalogue name (whisper.cpp does not care about the name).
    void install_as(const std::string &name) {
        std::filesystem::create_symlink(random_tiny_model(), dir_.path() / ("ggml-" + name + ".bin"));
    }
    std::filesystem::path file_of(const std::string &name) const { return dir_.path() / ("ggml-" + name + ".bin"); }

    TempDir dir_;
    std::shared_ptr<WhisperEngine> engine_;
};

TEST_F(ModelLoading, LoadsTheRandomWeightModel) {
    install_as("tiny");
    ASSERT_TRUE(engine_->load_model("tiny").ok());
    EXPECT_TRUE(engine_->is_model_loaded());
    EXPECT_EQ(engine_->current_model(), "tiny");
}

TEST_F(ModelLoading, LoadingTheLoadedModelAgainKeepsItsContext) {
    install_as("tiny");
    ASSERT_TRUE(engine_->load_model("tiny").ok());
    // Replace the file by one whisper.cpp would reject: a second load can succeed only without a new context.
    std::filesystem::remove(file_of("tiny"));
    make_model_file(file_of("tiny"), 69'206'016);
    EXPECT_TRUE(engine_->load_model("tiny").ok());
    EXPECT_EQ(engine_->current_model(), "tiny");
}

TEST_F(ModelLoading, AFailedLoadLeavesTheLoadedModelInPlace) {
    install_as("tiny");
    ASSERT_TRUE(engine_->load_model("tiny").ok());

    make_model_file(file_of("small"), 439'353'344);  // right size and magic, no model inside
    EXPECT_EQ(engine_->load_model("small").error(), "Model small is corrupted and cannot be loaded");
    EXPECT_TRUE(engine_->is_model_loaded());
    EXPECT_EQ(engine_->current_model(), "tiny");

    EXPECT_EQ(engine_->load_model("whisper-xl").error(), "Model whisper-xl not found");
    EXPECT_EQ(engine_->load_model("base").error(), "Model base is not downloaded");
    EXPECT_EQ(engine_->current_model(), "tiny");

    // The loaded model's file disappears: it is no longer loadable, but the loaded context stays.
    std::filesystem::remove(file_of("tiny"));
    EXPECT_EQ(engine_->load_model("tiny").error(), "Model tiny is not downloaded");
    EXPECT_TRUE(engine_->is_model_loaded());
    EXPECT_EQ(engine_->current_model(), "tiny");
}

TEST_F(ModelLoading, UnloadsAndLoadsAgain) {
    // The only loadable test model is tiny: under another catalogue name it is not that model and is refused.
    install_as("tiny");
    install_as("tiny-q5_1");
    ASSERT_TRUE(engine_->load_model("tiny").ok());
    EXPECT_EQ(engine_->load_model("tiny-q5_1").error(), "Model tiny-q5_1 is corrupted and cannot be loaded");
    EXPECT_EQ(engine_->current_model(), "tiny");
    EXPECT_TRUE(engine_->is_model_loaded());

    engine_->unload_model();
    EXPECT_FALSE(engine_->is_model_loaded());
    EXPECT_EQ(engine_->current_model(), std::nullopt);
    ASSERT_TRUE(engine_->load_model("tiny").ok());
    EXPECT_EQ(engine_->current_model(), "tiny");
}

// The first `seconds` of a 16 kHz mono WAV file.
std::vector<float> read_wav(const char *path, double seconds) {
    auto wav = veska::capture::read_wav(path);
    EXPECT_TRUE(wav) << wav.error();
    if (!wav) return {};
    wav->samples.resize(std::min(wav->samples.size(), static_cast<std::size_t>(seconds * 16000)));
    return std::move(wav->samples);
}

// The fixture decodes: a beam-search run with DTW timestamps, as the engine will run it, completes and
// yields tokens with finite probabilities.
TEST(RandomWeightModel, DecodesASecondOfSpeech) {
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.dtw_token_timestamps = true;
    params.dtw_aheads_preset = WHISPER_AHEADS_TINY;
    whisper_context *context = whisper_init_from_file_with_params_no_state(random_tiny_model().c_str(), params);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(whisper_model_n_text_layer(context), 4);
    whisper_state *state = whisper_init_state(context);
    ASSERT_NE(state, nullptr);

    auto run = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    const auto tuning = quorix::meetings_core::HardwareProfile::detect().get_whisper_config();
    run.n_threads = 2;
    run.beam_search.beam_size = static_cast<int>(tuning.beam_size);
    run.temperature = tuning.temperature;
    run.no_timestamps = true;
    run.token_timestamps = true;
    run.max_len = 200;
    run.print_progress = false;
    auto audio = read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav", 1.0);
    ASSERT_EQ(audio.size(), 16000u);
    ASSERT_EQ(whisper_full_with_state(context, state, run, audio.data(), static_cast<int>(audio.size())), 0);

    int tokens = 0;
    for (int segment = 0; segment < whisper_full_n_segments_from_state(state); ++segment) {
        for (int i = 0; i < whisper_full_n_tokens_from_state(state, segment); ++i, ++tokens) {
            const auto data = whisper_full_get_token_data_from_state(state, segment, i);
            EXPECT_TRUE(std::isfinite(data.p) && data.p >= 0.0f && data.p <= 1.0f);
        }
    }
    EXPECT_GT(tokens, 0);
    whisper_free_state(state);
    whisper_free(context);
}

}  // namespace
