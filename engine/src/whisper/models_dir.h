// Where the engine looks for model files when it is given no folder: the per-user data directory
// ($XDG_DATA_HOME, else ~/.local/share) followed by "QuorixMeetings/models".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace veska::whisper {

// Reads one environment variable; absent when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char *name)>;

EnvironmentLookup process_environment();

// Fails with "Could not find system data directory" when neither a data directory nor a home directory is
// known.
quorix::Result<std::filesystem::path> default_models_dir(const EnvironmentLookup &environment);

}  // namespace veska::whisper
