// The model library's discovery and status; downloads are in model_download.cpp.
#include "whisper/model_library.h"

#include <sys/stat.h>

#include <variant>

namespace veska::whisper {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Each failure of stat, a missing file as much as a denied directory, reads as "no file".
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

ModelLibrary::ModelLibrary(std::filesystem::path models_dir, DownloadSettings download)
    : models_dir_(std::move(models_dir)), download_(std::move(download)) {}

// Judges by size first and reads the content only when the size is large enough. Takes mutex_
// itself when it consults the map, so the caller must not hold it.
ModelStatus ModelLibrary::status_on_disk(const CatalogueEntry &entry, const std::filesystem::path &path,
                                         bool consult_model_map) const {
    const std::optional<std::uint64_t> size = size_on_disk(path);
    const std::uint64_t min_mib = min_accepted_mib(entry);
    const std::uint64_t min_bytes = min_mib * kMiB;
    // Sizes are compared in whole MiB, rounded down: with a minimum of 70, a file of 69.9 MiB is
    // short. The 2 MiB floor holds whatever the catalogue says.
    if (size && *size >= 2 * kMiB && *size / kMiB >= min_mib) {
        // This returns before the map is consulted, so a complete file stays available while a new
        // download of the same model runs beside it.
        if (validate_model_file(path)) return ModelAvailable{};
        return ModelCorrupted{*size, min_bytes};
    }
    if (consult_model_map) {
        // A download's status survives while its file is still short (the download writes beside it, so
        // the model file may also be absent until the download finishes).
        std::optional<ModelDownloading> downloading;
        bool running = false;
        {
            std::lock_guard lock(mutex_);
            auto it = models_.find(std::string(entry.name));
            if (it != models_.end()) {
                if (const auto *d = std::get_if<ModelDownloading>(&it->second.status)) downloading = *d;
            }
            running = downloads_.contains(std::string(entry.name));
        }
        // A stored Downloading status with no running download counts only if at least 1 MiB is on
        // disk; with no file it falls through to missing.
        if (downloading && (running || (size && *size >= kMiB))) return *downloading;
    }
    // Below 1 MiB a file counts as missing, not corrupted: 500 KiB gives ModelMissing, 5 MiB of a
    // larger model gives ModelCorrupted.
    if (size && *size >= kMiB) return ModelCorrupted{*size, min_bytes};
    return ModelMissing{};
}

std::vector<ModelInfo> ModelLibrary::discover_models() {
    std::vector<ModelInfo> found;
    found.reserve(model_catalogue().size());
    for (const auto &entry : model_catalogue()) {
        std::filesystem::path path = models_dir_ / entry.file;
        // Must run before the lock below is taken: status_on_disk locks the same mutex, which is
        // not recursive, and reads files.
        ModelStatus status = status_on_disk(entry, path, true);
        found.push_back(info_for(entry, std::move(path), std::move(status)));
    }
    std::lock_guard lock(mutex_);
    models_.clear();
    for (const auto &info : found) models_.emplace(info.name, info);
    return found;
}

// Scans the disk afresh on each call, so the answer does not rest on an earlier discovery.
// discover_models has released the lock before it is taken again here.
quorix::Result<std::filesystem::path> ModelLibrary::available_file(const std::string &name) {
    discover_models();
    std::lock_guard lock(mutex_);
    auto it = models_.find(name);
    if (it == models_.end()) return quorix::fail("Model " + name + " not found");
    const ModelInfo &info = it->second;
    if (std::holds_alternative<ModelMissing>(info.status)) return quorix::fail("Model " + name + " is not downloaded");
    if (std::holds_alternative<ModelDownloading>(info.status))
        return quorix::fail("Model " + name + " is currently downloading");
    if (std::holds_alternative<ModelCorrupted>(info.status))
        return quorix::fail("Model " + name + " is corrupted and cannot be loaded");
    return info.path;
}

// Looks at the length alone and does not read the content. The file is tested before the name, so
// an unknown name gives "not downloaded" without a file and "corrupted" with one.
quorix::Status ModelLibrary::check_size(const std::string &name, const std::filesystem::path &file) {
    const CatalogueEntry *entry = find_catalogue_entry(name);
    const std::optional<std::uint64_t> size = size_on_disk(file);
    if (!size) return quorix::fail("Model " + name + " is not downloaded");
    if (entry == nullptr || *size < min_accepted_bytes(*entry))
        return quorix::fail("Model " + name + " is corrupted and cannot be loaded");
    return {};
}

// Updates but never inserts: a name that discovery has not yet put in the map is silently ignored.
// Without a path the stored one stays. The caller must not hold mutex_.
void ModelLibrary::set_status_if_present(const std::string &name, const ModelStatus &status,
                                         std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    auto it = models_.find(name);
    if (it == models_.end()) return;
    it->second.status = status;
    if (path) it->second.path = std::move(*path);
}

}  // namespace veska::whisper
