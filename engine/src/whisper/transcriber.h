// The transcriber: the loaded whisper.cpp contexts, their model's name, and the runs made with them.
//
// A model is loaded twice: once with the settings it is given, for whole recordings, and once for live
// chunks, without DTW alignment, which live chunks do not use and which would otherwise cost every chunk its
// alignment pass, and with flash attention where a GPU back end runs the model (see live_tuning.h). Whole
// recordings keep their settings exactly. The second context costs a second copy of the weights.
//
// One reader-writer lock guards the contexts and their name, which always change together. A transcription
// holds the read lock for its whole run, so several runs go on at once and a model swap (the write lock) waits
// for the running ones. A new context is built before the lock is taken and swapped in only when that
// succeeded: a failed load leaves the previous model loaded. Loads are not queued behind each other: two at
// once both build, and the later swap wins.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "whisper/transcription.h"
#include "whisper/whisper_api.h"

namespace veska::whisper {

class Transcriber {
public:
    Transcriber();
    ~Transcriber();
    Transcriber(const Transcriber &) = delete;
    Transcriber &operator=(const Transcriber &) = delete;

    // Makes the model in the file open on `fd` the loaded one under `name`: its context for whole recordings
    // with `settings`, its live context with `settings` but no DTW and flash attention as live_flash_attention
    // says. Error: whisper.cpp's reason for refusing it.
    quorix::Status load(const std::string &name, int fd, const api::ContextSettings &settings);
    void unload();
    bool is_loaded() const;
    std::optional<std::string> current_model() const;

    // One whisper.cpp run of its own (a fresh state) over 16 kHz mono audio with `parameters`, whose language
    // and translation come from `language` (see choose_language). Errors: "No model loaded. Please load a
    // model first.", "Input sample buffer was empty.", "Unsupported language: {language}", or whisper.cpp's
    // failure.
    quorix::Result<Transcription> transcribe(std::vector<float> audio, const std::optional<std::string> &language,
                                             api::RunParameters parameters) const;

    // The same on the live context, without word timings (live chunks do not use them).
    quorix::Result<Transcription> transcribe_chunk(std::vector<float> audio,
                                                   const std::optional<std::string> &language,
                                                   api::RunParameters parameters) const;

private:
    quorix::Result<Transcription> run(bool live, std::vector<float> audio, const std::optional<std::string> &language,
                                      api::RunParameters parameters) const;

    mutable std::shared_mutex mutex_;
    std::unique_ptr<api::Context> context_;
    std::unique_ptr<api::Context> live_context_;
    std::optional<std::string> name_;
};

}  // namespace veska::whisper
