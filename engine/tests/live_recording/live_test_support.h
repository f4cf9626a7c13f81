// Pieces for tests of the live workers: a transcriber and a voice-activity detector that follow a script, a
// sink fed directly with mixed blocks, and a log of the events the workers publish.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/resample.h"
#include "capture/sink.h"
#include "recording/live_workers.h"

namespace veska::recording::test {

// Answers every chunk with `answer` and remembers the length and the requested language of each chunk it was
// given. Asked for a language, it answers in that language; asked to detect, it answers with the language of
// `answer` ("de" by default).
class ScriptedTranscription final : public ChunkTranscription {
public:
    using Answer = std::function<quorix::Result<LiveTranscript>(const std::vector<float> &)>;
    explicit ScriptedTranscription(Answer answer = [](const std::vector<float> &) {
        return quorix::Result<LiveTranscript>(LiveTranscript{"Hello there.", 0.75f, "de"});
    }) : answer_(std::move(answer)) {}

    bool model_loaded() override { return loaded.load(); }
    quorix::Result<LiveTranscript> transcribe(std::vector<float> audio,
                                              const std::optional<std::string> &language) override {
        {
            std::lock_guard lock(mutex_);
            chunks_.push_back(audio.size());
            languages_.push_back(language);
        }
        auto answer = answer_(audio);
        if (answer && language) answer->language = language;
        return answer;
    }
    std::vector<std::size_t> chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    // The language asked for on each call; absent: detection.
    std::vector<std::optional<std::string>> languages() {
        std::lock_guard lock(mutex_);
        return languages_;
    }

    std::atomic<bool> loaded{true};

private:
    Answer answer_;
    std::mutex mutex_;
    std::vector<std::size_t> chunks_;
    std::vector<std::optional<std::string>> languages_;
};

// In speech from the first samples on; or failing every call when `fail` is set.
class AlwaysSpeech final : public speech_gate::VoiceActivityDetector {
public:
    explicit AlwaysSpeech(bool fail = false) : fail_(fail) {}
    quorix::Result<std::vector<speech_gate::SpeechTransition>> process(std::span<const float>) override {
        if (fail_) return quorix::fail("onnx session broke");
        if (started_) return std::vector<speech_gate::SpeechTransition>{};
        started_ = true;
        return std::vector<speech_gate::SpeechTransition>{speech_gate::SpeechStart{}};
    }
    void discard_held_audio() override {}

private:
    bool fail_;
    bool started_ = false;
};

inline std::shared_ptr<capture::CaptureSink> direct_sink() {
    auto resampler = capture::StreamingResampler::create(16000, capture::ResamplerQuality::fast);
    EXPECT_TRUE(resampler);
    return capture::CaptureSink::create(std::move(resampler).value(), std::nullopt, false);
}

// Mixes `seconds` of a loud microphone (0.1, well above -50 dBFS) and a silent system side into the sink.
inline void mix_microphone(capture::CaptureSink &sink, double seconds) {
    const std::vector<float> loud(capture::CaptureSink::kBlockSamples, 0.1f);
    const std::vector<float> quiet(capture::CaptureSink::kBlockSamples, 0.0f);
    const auto blocks = static_cast<int>(seconds * 50);
    for (int i = 0; i < blocks; ++i) sink.write_mixed(loud, loud, quiet);
}

// Collects warnings instead of writing them to standard error.
struct Warnings {
    std::mutex mutex;
    std::vector<std::string> lines;
    Warn sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// The events the workers published, in order; safe to publish into from any thread.
class EventLog {
public:
    Publish publisher() {
        return [this](std::string event, nlohmann::json payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::move(event), std::move(payload));
        };
    }
    // The payloads of the events named `event`.
    std::vector<nlohmann::json> named(const std::string &event) {
        std::lock_guard lock(mutex_);
        std::vector<nlohmann::json> out;
        for (const auto &[name, payload] : events_)
            if (name == event) out.push_back(payload);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

inline bool wait_until(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace veska::recording::test
