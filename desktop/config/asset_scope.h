// The one folder whose files pages may read through the asset protocol (the loopback media server): the
// engine's recordings, "recorder/recordings" in the application data folder, at any depth. Nothing else in
// the data folder (the profile store, the engine's database) is reachable.
#pragma once

#include <filesystem>

namespace quorix::config {

inline std::filesystem::path asset_scope_folder(const std::filesystem::path &application_data_directory) {
    return application_data_directory / "recorder" / "recordings";
}

}  // namespace quorix::config
