// WhisperEngine: the engine's one owner of Whisper models.
//
// It holds the models folder and four shared items, each behind its own reader-writer lock: the loaded
// whisper.cpp context, the name of the loaded model, the model map (catalogue name to what discovery found)
// and the set of models being downloaded. Operations are synchronous and thread-safe; callers that must not
// block run them elsewhere and wait.
//
// Lock order, never reversed: load (serialises loads and unloads) -> model map -> current model (read,
// released at once) -> context (write) -> current model (write). The download set and the model map are
// each taken alone, only for one look-up or update. A transcription holds the context's read lock for its
// whole run, so a model swap waits for running transcriptions, and several transcriptions run at once.
//
// A model swap builds the new context first and replaces the old one only when that succeeded: a failed load
// leaves the previous model loaded, and the loaded context and its name always change together.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "whisper/alignment.h"
#include "whisper/model_catalogue.h"
#include "whisper/models_dir.h"
#include "whisper/transcription.h"

namespace veska::whisper {

namespace api {
class Context;
class State;
}

// Where and how model files are downloaded.
struct DownloadSettings {
    // The repository address; a model's URL is this + "/" + its catalogue file name.
    std::string base_url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
    // A transfer that moves no byte for this long fails.
    std::chrono::milliseconds stall_limit{60'000};
    // Without a whole-percent step, progress is reported again after this long.
    std::chrono::milliseconds report_interval{2'000};

    // The defaults, with the base address from VESKA_ENGINE_MODEL_BASE_URL when that is set and not empty.
    static DownloadSettings from_environment(const EnvironmentLookup &environment = process_environment());
};

// Receives download progress in percent, possibly from another thread. Must not throw.
using ProgressObserver = std::function<void(std::uint8_t percent)>;

class WhisperEngine {
public:
    // Uses `models_dir` as given (neither tested nor created), else the per-user default folder. The only
    // error is "Could not find system data directory".
    static quorix::Result<std::shared_ptr<WhisperEngine>> new_with_models_dir(
        std::optional<std::filesystem::path> models_dir, DownloadSettings download = DownloadSettings::from_environment(),
        const EnvironmentLookup &environment = process_environment());

    ~WhisperEngine();
    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    const std::filesystem::path &models_dir() const { return models_dir_; }

    // One entry per catalogue model, in catalogue order, from the files on disk; replaces the model map.
    std::vector<ModelInfo> discover_models();

    static quorix::Status validate_model_file(const std::filesystem::path &path) {
        return whisper::validate_model_file(path);
    }

    // Makes `name` the loaded model. Errors: "Model {name} not found", "... is not downloaded", "... is
    // currently downloading", "... is corrupted and cannot be loaded", "Failed to load model {name}: {cause}".
    quorix::Status load_model(const std::string &name);
    void unload_model();
    bool is_model_loaded() const;
    std::optional<std::string> current_model() const;

    static std::optional<DtwParameters> dtw_parameters_for_model(std::string_view name) {
        return whisper::dtw_parameters_for_model(name);
    }

    // Transcribes 16 kHz mono audio with the loaded model in one whisper.cpp run of its own (a fresh state),
    // the tier's decoding settings and the vocabulary prompt. Runs hold the context's read lock, so several
    // run at once and a model swap waits for them. Errors: "No model loaded. Please load a model first.",
    // "Input sample buffer was empty.", "Unsupported language: {language}", or whisper.cpp's failure.
    quorix::Result<Transcription> transcribe_audio_with_confidence(std::vector<float> audio,
                                                                   std::optional<std::string> language);
    // The confidence of one segment of a finished run (see segment_confidence).
    static std::optional<float> segment_confidence_from_state(const api::State &state, int segment);

    // Downloads a catalogue model into the models folder (through "<file>.download", checked, then renamed
    // over the model file). A failed download removes its partial file and leaves any existing file alone.
    quorix::Status download_model(const std::string &name, ProgressObserver observer = {});

private:
    WhisperEngine(std::filesystem::path models_dir, DownloadSettings download);

    // The status of one catalogue model from its file. With `consult_model_map`, a download's Downloading
    // status survives while the download runs or its file is between 1 MiB and the smallest accepted size.
    ModelStatus status_on_disk(const CatalogueEntry &entry, const std::filesystem::path &path,
                               bool consult_model_map) const;
    void set_status_if_present(const std::string &name, const ModelStatus &status,
                               std::optional<std::filesystem::path> path = std::nullopt);
    quorix::Status run_download(const CatalogueEntry &entry, const ProgressObserver &observer);

    const std::filesystem::path models_dir_;
    const DownloadSettings download_;

    std::mutex load_mutex_;

    mutable std::shared_mutex context_mutex_;
    std::unique_ptr<api::Context> context_;

    mutable std::shared_mutex current_model_mutex_;
    std::optional<std::string> current_model_;

    mutable std::shared_mutex models_mutex_;
    std::map<std::string, ModelInfo> models_;

    mutable std::shared_mutex downloads_mutex_;
    std::set<std::string> downloads_;
};

}  // namespace veska::whisper
