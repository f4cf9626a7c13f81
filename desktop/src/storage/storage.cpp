/*
 * Resolves the per-user folders from the environment and moves the legacy folder into place. The
 * path functions only build paths; the migration alone looks at the disk and changes it.
 */
#include "storage/storage.h"

#include <cstdlib>

#include "storage/messages.h"

namespace quorix::storage {
namespace {

namespace fs = std::filesystem;

constexpr const char *kDataFolderName = "ai.quorix.desktop";
constexpr const char *kLegacyFolderName = "ai.quorix.qelm";
constexpr const char *kLegacyMeetingsFolderName = "ai.quorix.veska";

// A path exists when its status can be read, following symbolic links; any failure counts as absent.
bool status_readable(const fs::path &path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

// The root "/" has no parent. A bare relative name such as "data" passes: its parent path is
// empty, so the legacy folder is looked up relative to the working directory.
bool has_parent(const fs::path &path) {
    if (path.empty()) return false;
    return !(path.has_root_path() && path.relative_path().empty());
}

}  // namespace

std::optional<fs::path> user_data_root() {
    const char *data_home = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (data_home && *data_home && fs::path(data_home).is_absolute()) return fs::path(data_home);
    const char *home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".local" / "share";
}

Result<fs::path> application_data_directory() {
    auto root = user_data_root();
    if (!root) return fail("HOME is not set");
    return *root / kDataFolderName;
}

std::optional<fs::path> legacy_meetings_directory() {
    auto root = user_data_root();
    if (!root) return std::nullopt;
    return *root / kLegacyMeetingsFolderName;
}

Status migrate_legacy_storage(const fs::path &data_directory, const MigrationOptions &options) {
    // Checked before anything else, so an existing data folder is never a rename target and a
    // second start does nothing.
    if (status_readable(data_directory)) return {};
    if (!has_parent(data_directory)) return fail(std::string(messages::kNoParent));
    const fs::path legacy = data_directory.parent_path() / kLegacyFolderName;
    if (!status_readable(legacy)) return {};
    // A failed rename is reported to the caller, with no fallback copy; a default-constructed
    // error code means success and falls through.
    if (std::error_code error = options.rename(legacy, data_directory))
        return fail(messages::could_not_preserve(error.message()));
    return {};
}

}  // namespace quorix::storage
