#include "whisper/whisper_engine.h"

#include <sys/stat.h>

#include <cstdlib>

#include "hardware/hardware_profile.h"
#include "whisper/whisper_api.h"

namespace veska::whisper {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::optional<std::uint64_t> size_on_disk(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

ModelInfo info_for(const CatalogueEntry &entry, std::filesystem::path path, ModelStatus status) {
    return ModelInfo{std::string(entry.name), std::move(path), entry.size_mb, std::string(entry.accuracy),
                     std::string(entry.speed), std::move(status), std::string(entry.description)};
}

}  // namespace

DownloadSettings DownloadSettings::from_environment(const EnvironmentLookup &environment) {
    DownloadSettings settings;
    if (auto base = environment("VESKA_ENGINE_MODEL_BASE_URL"); base && !base->empty()) settings.base_url = *base;
    return settings;
}

quorix::Result<std::shared_ptr<WhisperEngine>> WhisperEngine::new_with_models_dir(
    std::optional<std::filesystem::path> models_dir, DownloadSettings download, const EnvironmentLookup &environment) {
    ::setenv("GGML_METAL_LOG_LEVEL", "1", 1);
    ::setenv("WHISPER_LOG_LEVEL", "1", 1);
    api::install_log_sink();
    if (!models_dir) {
        auto fallback = default_models_dir(environment);
        if (!fallback) return quorix::fail(fallback.error());
        models_dir = std::move(fallback.value());
    }
    return std::shared_ptr<WhisperEngine>(new WhisperEngine(std::move(*models_dir), std::move(download)));
}

WhisperEngine::WhisperEngine(std::filesystem::path models_dir, DownloadSettings download)
    : models_dir_(std::move(models_dir)), download_(std::move(download)) {}

WhisperEngine::~WhisperEngine() = default;

ModelStatus WhisperEngine::status_on_disk(const CatalogueEntry &entry, const std::filesystem::path &path,
                                          bool consult_model_map) const {
    const std::optional<std::uint64_t> size = size_on_disk(path);
    const std::uint64_t min_mib = min_accepted_mib(entry);
    const std::uint64_t min_bytes = min_mib * kMiB;
    if (size && *size >= 2 * kMiB && *size / kMiB >= min_mib) {
        if (validate_model_file(path)) return ModelAvailable{};
        return ModelCorrupted{*size, min_bytes};
    }
    if (consult_model_map) {
        // A download's status survives while its file is still short (the download writes beside it, so
        // the model file may also be absent until the download finishes).
        std::optional<ModelDownloading> downloading;
        {
            std::shared_lock lock(models_mutex_);
            auto it = models_.find(std::string(entry.name));
            if (it != models_.end()) {
                if (const auto *d = std::get_if<ModelDownloading>(&it->second.status)) downloading = *d;
            }
        }
        if (downloading) {
            bool running = false;
            {
                std::shared_lock lock(downloads_mutex_);
                running = downloads_.contains(std::string(entry.name));
            }
            if (running || (size && *size >= kMiB)) return *downloading;
        }
    }
    if (size && *size >= kMiB) return ModelCorrupted{*size, min_bytes};
    return ModelMissing{};
}

std::vector<ModelInfo> WhisperEngine::discover_models() {
    std::vector<ModelInfo> found;
    found.reserve(model_catalogue().size());
    for (const auto &entry : model_catalogue()) {
        std::filesystem::path path = models_dir_ / entry.file;
        ModelStatus status = status_on_disk(entry, path, true);
        found.push_back(info_for(entry, std::move(path), std::move(status)));
    }
    std::unique_lock lock(models_mutex_);
    models_.clear();
    for (const auto &info : found) models_.emplace(info.name, info);
    return found;
}

quorix::Status WhisperEngine::load_model(const std::string &name) {
    std::lock_guard load(load_mutex_);
    discover_models();

    std::shared_lock models(models_mutex_);
    auto it = models_.find(name);
    if (it == models_.end()) return quorix::fail("Model " + name + " not found");
    const ModelInfo &info = it->second;
    if (std::holds_alternative<ModelMissing>(info.status)) return quorix::fail("Model " + name + " is not downloaded");
    if (std::holds_alternative<ModelDownloading>(info.status)) {
        return quorix::fail("Model " + name + " is currently downloading");
    }
    if (std::holds_alternative<ModelCorrupted>(info.status)) {
        return quorix::fail("Model " + name + " is corrupted and cannot be loaded");
    }
    {
        std::shared_lock current(current_model_mutex_);
        if (current_model_ == name) return {};
    }

    // The file may have changed since discovery; whisper.cpp must never see a short file, which it would
    // take for an empty model.
    const CatalogueEntry *entry = find_catalogue_entry(name);
    const std::optional<std::uint64_t> size = size_on_disk(info.path);
    if (!size) return quorix::fail("Model " + name + " is not downloaded");
    if (entry == nullptr || *size < min_accepted_bytes(*entry)) {
        return quorix::fail("Model " + name + " is corrupted and cannot be loaded");
    }

    const auto acceleration = acceleration_for(quorix::meetings_core::HardwareProfile::detect());
    api::ContextSettings settings;
    settings.dtw = dtw_parameters_for_model(name);
    settings.use_gpu = acceleration.use_gpu;
    settings.flash_attention = acceleration.flash_attention_requested && !settings.dtw;
    settings.gpu_device = acceleration.gpu_device;
    auto created = api::create_context(info.path, settings);
    if (!created) return quorix::fail("Failed to load model " + name + ": " + created.error());

    std::unique_ptr<api::Context> previous;
    {
        std::unique_lock context(context_mutex_);
        std::unique_lock current(current_model_mutex_);
        previous = std::move(context_);
        context_ = std::move(created.value());
        current_model_ = name;
    }
    return {};  // the previous context is freed here, outside the locks
}

void WhisperEngine::unload_model() {
    std::lock_guard load(load_mutex_);
    std::unique_ptr<api::Context> previous;
    {
        std::unique_lock context(context_mutex_);
        std::unique_lock current(current_model_mutex_);
        previous = std::move(context_);
        current_model_.reset();
    }
}

bool WhisperEngine::is_model_loaded() const {
    std::shared_lock lock(context_mutex_);
    return context_ != nullptr;
}

std::optional<std::string> WhisperEngine::current_model() const {
    std::shared_lock lock(current_model_mutex_);
    return current_model_;
}

void WhisperEngine::set_status_if_present(const std::string &name, const ModelStatus &status,
                                          std::optional<std::filesystem::path> path) {
    std::unique_lock lock(models_mutex_);
    auto it = models_.find(name);
    if (it == models_.end()) return;
    it->second.status = status;
    if (path) it->second.path = std::move(*path);
}

}  // namespace veska::whisper
