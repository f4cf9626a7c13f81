// Where the desktop application keeps its data, where the older stand-alone meetings application kept its
// own, and the one-time move of an older installation's folder.
//
// Both live in the per-user data root: $XDG_DATA_HOME when it is an absolute path (the XDG rules ignore an
// empty or relative one), else $HOME/.local/share. The data folder is <root>/ai.quorix.desktop. An
// earlier installation kept the same data in the folder "ai.quorix.qelm" beside it; at start-up, before
// anything touches the data folder, migrate_legacy_storage renames that folder into place when the data
// folder does not exist yet. It is one rename of the whole folder: nothing inside is read or converted.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "base/result.h"

namespace quorix::storage {

// The per-user data root: XDG_DATA_HOME when it is set to an absolute path, else HOME's .local/share; none
// when neither gives one (an empty HOME counts as unset).
std::optional<std::filesystem::path> user_data_root();

// The per-user application data folder: the data root joined with "ai.quorix.desktop". Fails with a cause
// (for example "HOME is not set") that the caller words as its own sentence.
Result<std::filesystem::path> application_data_directory();

// The support folder of the older stand-alone meetings application (its models and its browser-extension
// pairing file): the data root joined with that application's domain-style folder name; none without a root.
// Nothing is checked on disk.
std::optional<std::filesystem::path> legacy_meetings_directory();

struct MigrationOptions {
    // The file-system rename; tests put a refusing one here.
    std::function<std::error_code(const std::filesystem::path &from, const std::filesystem::path &to)> rename =
        [](const std::filesystem::path &from, const std::filesystem::path &to) {
            std::error_code error;
            std::filesystem::rename(from, to, error);
            return error;
        };
};

// Moves the older installation's folder to data_directory when only the old one exists. Ok when the data
// folder exists (whatever the old one holds), when there is no old folder, and after the move.
Status migrate_legacy_storage(const std::filesystem::path &data_directory, const MigrationOptions &options = {});

}  // namespace quorix::storage
