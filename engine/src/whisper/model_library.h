// The model library: the catalogue models in one folder, what state each is in on disk, and their downloads.
//
// One lock guards the two shared items, the model map (catalogue name to what discovery or a download last
// found) and the set of models being downloaded. It is held only for a look-up or an update, never across
// file access or a transfer, so a download in progress never holds up discovery or a load.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "whisper/model_catalogue.h"
#include "whisper/models_dir.h"

namespace veska::whisper {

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

class ModelLibrary {
public:
    ModelLibrary(std::filesystem::path models_dir, DownloadSettings download);

    const std::filesystem::path &models_dir() const { return models_dir_; }

    // One entry per catalogue model, in catalogue order, from the files on disk; replaces the model map.
    std::vector<ModelInfo> discover_models();

    // The file of a model that discovery finds available. Errors: "Model {name} not found", "... is not
    // downloaded", "... is currently downloading", "... is corrupted and cannot be loaded".
    quorix::Result<std::filesystem::path> available_file(const std::string &name);

    // The file may have changed since discovery: whisper.cpp must never see a short file, which it would take
    // for an empty model. Errors: "Model {name} is not downloaded", "... is corrupted and cannot be loaded".
    static quorix::Status check_size(const std::string &name, const std::filesystem::path &file);

    // Downloads a catalogue model into the folder (through "<file>.download", checked, then renamed over the
    // model file). A failed download removes its partial file and leaves any existing file alone.
    quorix::Status download_model(const std::string &name, ProgressObserver observer = {});

private:
    // The status of one catalogue model from its file. With `consult_model_map`, a download's Downloading
    // status survives while the download runs or its file is between 1 MiB and the smallest accepted size.
    ModelStatus status_on_disk(const CatalogueEntry &entry, const std::filesystem::path &path,
                               bool consult_model_map) const;
    void set_status_if_present(const std::string &name, const ModelStatus &status,
                               std::optional<std::filesystem::path> path = std::nullopt);
    quorix::Status run_download(const CatalogueEntry &entry, const ProgressObserver &observer);

    const std::filesystem::path models_dir_;
    const DownloadSettings download_;

    mutable std::mutex mutex_;
    std::map<std::string, ModelInfo> models_;
    std::set<std::string> downloads_;
};

}  // namespace veska::whisper
