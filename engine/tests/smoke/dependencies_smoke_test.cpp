// The engine's native dependencies are linked and usable: whisper.cpp reads a model file's hyper-parameters
// and ONNX Runtime runs the embedded Silero model on real speech.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>
#include <whisper.h>

#include "capture/wav.h"
#include "speech_gate/silero_model.h"

namespace {

TEST(Dependencies, WhisperReadsModelHyperParameters) {
    whisper_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context *ctx =
        whisper_init_from_file_with_params(QUORIX_TEST_DATA_DIR "/whisper/for-tests-ggml-tiny.bin", params);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(whisper_model_n_vocab(ctx), 51865);
    EXPECT_EQ(whisper_model_n_audio_layer(ctx), 4);
    EXPECT_EQ(whisper_model_n_text_layer(ctx), 4);
    EXPECT_EQ(whisper_model_n_audio_state(ctx), 384);
    EXPECT_EQ(whisper_model_n_mels(ctx), 80);
    EXPECT_TRUE(whisper_is_multilingual(ctx));
    whisper_free(ctx);
}

TEST(Dependencies, OnnxRuntimeScoresSpeechWithTheEmbeddedModel) {
    auto model = veska::speech_gate::silero_model_bytes();
    ASSERT_EQ(model.size(), 1807522u);

    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "smoke");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    Ort::Session session(env, model.data(), model.size(), options);

    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::array<float, 2 * 64> h{}, c{};
    std::array<std::int64_t, 3> state_shape{2, 1, 64};
    std::int64_t rate = 16000;
    float best = 0;
    auto jfk = veska::capture::read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");  // 16 kHz mono
    ASSERT_TRUE(jfk) << jfk.error();
    ASSERT_GE(jfk->samples.size(), 24000u);
    // Half a second of speech starting 1 s in ("And so my fellow Americans").
    for (std::size_t offset = 16000; offset < 24000; offset += 512) {
        std::vector<float> frame(jfk->samples.begin() + offset, jfk->samples.begin() + offset + 512);
        std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(frame.size())};
        std::array<Ort::Value, 4> inputs{
            Ort::Value::CreateTensor<float>(memory, frame.data(), frame.size(), shape.data(), shape.size()),
            Ort::Value::CreateTensor<std::int64_t>(memory, &rate, 1, nullptr, 0),
            Ort::Value::CreateTensor<float>(memory, h.data(), h.size(), state_shape.data(), state_shape.size()),
            Ort::Value::CreateTensor<float>(memory, c.data(), c.size(), state_shape.data(), state_shape.size())};
        const char *input_names[] = {"input", "sr", "h", "c"};
        const char *output_names[] = {"output", "hn", "cn"};
        auto outputs = session.Run(Ort::RunOptions{nullptr}, input_names, inputs.data(), 4, output_names, 3);
        float p = outputs[0].GetTensorData<float>()[0];
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
        best = std::max(best, p);
        std::memcpy(h.data(), outputs[1].GetTensorData<float>(), sizeof(float) * h.size());
        std::memcpy(c.data(), outputs[2].GetTensorData<float>(), sizeof(float) * c.size());
    }
    EXPECT_GT(best, 0.5f);
}

}  // namespace
