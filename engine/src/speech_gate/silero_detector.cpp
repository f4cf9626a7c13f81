// The Silero voice-activity detector on ONNX Runtime.
//
// The model (the published legacy version, built into the program) scores one 512-sample frame at 16 kHz
// at a time and carries an LSTM state (h, c) from frame to frame. One CPU session per detector, with one
// intra-op and one inter-op thread, spinning off and sequential execution: a frame costs well under a
// millisecond that way, while the default thread pools are slower for such a small graph and keep cores
// busy between frames. Tensors are bound once to fixed buffers; the state ping-pongs between two buffer
// pairs so that no frame allocates. ONNX Runtime reports failures by exception; they stop here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include <onnxruntime_cxx_api.h>

#include "log/log.h"
#include "speech_gate/silero_model.h"
#include "speech_gate/speech_gate.h"
#include "speech_gate/speech_segmenter.h"

namespace veska::speech_gate {
namespace {

constexpr std::size_t kFrameSamples = 512;
constexpr std::size_t kStateSize = 2 * 1 * 64;

void forward_ort_log(void *, OrtLoggingLevel, const char *, const char *, const char *, const char *message) {
    // The engine's standard error is reserved for its own start-up and fatal lines.
    veska::log::debug(message ? message : "");
}

class SileroScorer {
public:
    SileroScorer()
        : env_(ORT_LOGGING_LEVEL_WARNING, "veska-speech-gate", forward_ort_log, nullptr),
          session_(nullptr),
          memory_(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault)) {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
        options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        options.AddConfigEntry("session.inter_op.allow_spinning", "0");
        auto model = silero_model_bytes();
        session_ = Ort::Session(env_, model.data(), model.size(), options);

        for (int side = 0; side < 2; ++side) {
            h_values_[side] = tensor(h_[side].data(), kStateSize, state_shape_);
            c_values_[side] = tensor(c_[side].data(), kStateSize, state_shape_);
        }
        frame_value_ = tensor(frame_.data(), kFrameSamples, frame_shape_);
        rate_value_ = Ort::Value::CreateTensor<std::int64_t>(memory_, &rate_, 1, nullptr, 0);
        probability_value_ = tensor(&probability_, 1, probability_shape_);
    }

    SileroScorer(const SileroScorer &) = delete;
    SileroScorer &operator=(const SileroScorer &) = delete;

    // The speech probability of one frame; advances the model's state only on success.
    quorix::Result<float> score(std::span<const float> frame) {
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            float s = frame[i];
            frame_[i] = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        }
        const int in = current_, out = 1 - current_;
        static constexpr const char *input_names[] = {"input", "sr", "h", "c"};
        static constexpr const char *output_names[] = {"output", "hn", "cn"};
        // Ort::Value is move-only; the Run overload takes arrays of them, so borrow views of our tensors.
        const OrtValue *inputs[] = {frame_value_, rate_value_, h_values_[in], c_values_[in]};
        OrtValue *outputs[] = {probability_value_, h_values_[out], c_values_[out]};
        try {
            Ort::ThrowOnError(Ort::GetApi().Run(session_, nullptr, input_names, inputs, 4, output_names, 3,
                                                outputs));
        } catch (const std::exception &e) {
            return quorix::fail(std::string("voice activity model failed: ") + e.what());
        }
        if (!std::isfinite(probability_)) return quorix::fail("voice activity model returned no probability");
        current_ = out;
        return probability_;
    }

private:
    Ort::Value tensor(float *data, std::size_t count, const std::array<std::int64_t, 3> &shape) {
        return Ort::Value::CreateTensor<float>(memory_, data, count, shape.data(), shape.size());
    }
    Ort::Value tensor(float *data, std::size_t count, const std::array<std::int64_t, 2> &shape) {
        return Ort::Value::CreateTensor<float>(memory_, data, count, shape.data(), shape.size());
    }

    Ort::Env env_;
    Ort::Session session_;
    Ort::MemoryInfo memory_;

    std::array<float, kFrameSamples> frame_{};
    std::int64_t rate_ = 16000;
    float probability_ = 0.0f;
    std::array<std::array<float, kStateSize>, 2> h_{}, c_{};
    int current_ = 0;  // which state buffer pair holds the state before the next frame

    std::array<std::int64_t, 2> frame_shape_{1, static_cast<std::int64_t>(kFrameSamples)};
    std::array<std::int64_t, 2> probability_shape_{1, 1};
    std::array<std::int64_t, 3> state_shape_{2, 1, 64};
    Ort::Value frame_value_{nullptr}, rate_value_{nullptr}, probability_value_{nullptr};
    std::array<Ort::Value, 2> h_values_{Ort::Value{nullptr}, Ort::Value{nullptr}};
    std::array<Ort::Value, 2> c_values_{Ort::Value{nullptr}, Ort::Value{nullptr}};
};

class SileroDetector final : public VoiceActivityDetector {
public:
    SileroDetector(std::unique_ptr<SileroScorer> scorer, const DetectorSettings &settings)
        : scorer_(std::move(scorer)), segmenter_(settings) {
        pending_.reserve(kFrameSamples);
    }

    quorix::Result<std::vector<SpeechTransition>> process(std::span<const float> samples) override {
        std::vector<SpeechTransition> transitions;
        while (!samples.empty()) {
            std::size_t take = std::min(kFrameSamples - pending_.size(), samples.size());
            pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
            samples = samples.subspan(take);
            if (pending_.size() < kFrameSamples) break;

            auto probability = scorer_->score(pending_);
            if (!probability) {
                pending_.clear();
                return quorix::fail(probability.error());
            }
            segmenter_.push_frame(pending_, *probability, transitions);
            pending_.clear();
        }
        return transitions;
    }

    void discard_held_audio() override { segmenter_.discard_held_audio(); }

private:
    std::unique_ptr<SileroScorer> scorer_;
    SpeechSegmenter segmenter_;
    std::vector<float> pending_;  // the start of a frame that the next call completes
};

}  // namespace

quorix::Result<std::unique_ptr<VoiceActivityDetector>> create_silero_detector(const DetectorSettings &settings) {
    if (settings.sample_rate != 16000) {
        return quorix::fail("voice activity detector supports 16000 Hz only, not " +
                            std::to_string(settings.sample_rate));
    }
    try {
        auto scorer = std::make_unique<SileroScorer>();
        return std::unique_ptr<VoiceActivityDetector>(std::make_unique<SileroDetector>(std::move(scorer), settings));
    } catch (const std::exception &e) {
        return quorix::fail(std::string("cannot start the voice activity model: ") + e.what());
    }
}

}  // namespace veska::speech_gate
