// Where the desktop application keeps its data, and the one-time move of an older installation's folder.
//
// The data folder is $XDG_DATA_HOME/ai.quorix.desktop (by default ~/.local/share/ai.quorix.desktop). An
// earlier installation kept the same data in the folder "ai.quorix.qelm" beside it; at start-up, before
// anything touches the data folder, migrate_legacy_storage renames that folder into place when the data
// folder does not exist yet. It is one rename of the whole folder: nothing inside is read or converted.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "base/result.h"

namespace quorix::storage {

// The per-user application data folder: XDG_DATA_HOME when it is set to an absolute path, else HOME's
// .local/share, joined with "ai.quorix.desktop". Fails with a cause (for example "HOME is not set") that the
// caller words as its own sentence.
Result<std::filesystem::path> application_data_directory();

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
