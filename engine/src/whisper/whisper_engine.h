// WhisperEngine: the engine's one owner of Whisper models, a thin façade over its two halves.
//
// The model library (model_library.h) knows the catalogue models in the models folder, their state on disk
// and their downloads, under one lock. The transcriber (transcriber.h) holds the loaded whisper.cpp context
// and makes the runs, under one reader-writer lock. The two locks are never held together: a load asks the
// library for the file, builds the new context with no lock held, and only then takes the transcriber's.
// Operations are synchronous and thread-safe; a caller runs them on the thread that waits for the answer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "whisper/alignment.h"
#include "whisper/model_catalogue.h"
#include "whisper/model_library.h"
#include "whisper/models_dir.h"
#include "whisper/transcriber.h"
#include "whisper/transcription.h"

namespace veska::whisper {

class WhisperEngine {
public:
    // Uses `models_dir` as given (neither tested nor created), else the per-user default folder. The only
    // error is "Could not find system data directory".
    static quorix::Result<std::shared_ptr<WhisperEngine>> new_with_models_dir(
        std::optional<std::filesystem::path> models_dir, DownloadSettings download = DownloadSettings::from_environment(),
        const EnvironmentLookup &environment = process_environment());

    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    const std::filesystem::path &models_dir() const { return library_.models_dir(); }

    // One entry per catalogue model, in catalogue order, from the files on disk; replaces the model map.
    std::vector<ModelInfo> discover_models() { return library_.discover_models(); }

    static quorix::Status validate_model_file(const std::filesystem::path &path) {
        return whisper::validate_model_file(path);
    }

    // Makes `name` the loaded model. Errors: "Model {name} not found", "... is not downloaded", "... is
    // currently downloading", "... is corrupted and cannot be loaded" (also for a file that is not exactly the
    // catalogue model, see model_structure.h), "Failed to load model {name}: {cause}". Loading the model that
    // is loaded already changes nothing. Every run has a fresh state: a reused one carries its sampling
    // generator into the next run and changes its text.
    quorix::Status load_model(const std::string &name);

    // One live run on 2 s of silence in a given language (no detection pass), for a newly loaded model, so that
    // the first chunk of a recording is not the run that meets the model cold. It leaves nothing behind: the
    // model, its status and later runs are as they were. Error: the run's, "No model loaded. Please load a
    // model first." when none is.
    quorix::Status warm_up();
    void unload_model() { transcriber_.unload(); }
    bool is_model_loaded() const { return transcriber_.is_loaded(); }
    std::optional<std::string> current_model() const { return transcriber_.current_model(); }

    static std::optional<DtwParameters> dtw_parameters_for_model(std::string_view name) {
        return whisper::dtw_parameters_for_model(name);
    }

    // Transcribes 16 kHz mono audio with the loaded model (Transcriber::transcribe): the run settings are the
    // caller's, by default this machine's tier and the vocabulary prompt.
    quorix::Result<Transcription> transcribe_audio_with_confidence(
        std::vector<float> audio, const std::optional<std::string> &language,
        api::RunParameters parameters = run_parameters_for(quorix::meetings_core::HardwareProfile::detect())) {
        return transcriber_.transcribe(std::move(audio), language, std::move(parameters));
    }

    // Transcribes one live chunk of 16 kHz mono audio (Transcriber::transcribe_chunk) with the live settings for
    // its length, in `language`, or in the language it detects when that is absent; the answer names the
    // language used, so that a recording's later chunks can be given it.
    quorix::Result<Transcription> transcribe_live_chunk(std::vector<float> audio,
                                                        const std::optional<std::string> &language);

    // The confidence of one segment of a finished run (see segment_confidence).
    static std::optional<float> segment_confidence_from_state(const api::State &state, int segment) {
        return segment_confidence(api::segment_token_probabilities(state, segment));
    }

    // Downloads a catalogue model into the models folder (ModelLibrary::download_model).
    quorix::Status download_model(const std::string &name, ProgressObserver observer = {}) {
        return library_.download_model(name, std::move(observer));
    }

private:
    WhisperEngine(std::filesystem::path models_dir, DownloadSettings download)
        : library_(std::move(models_dir), std::move(download)) {}

    ModelLibrary library_;
    Transcriber transcriber_;
};

}  // namespace veska::whisper
