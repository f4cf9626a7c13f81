/*
 * Builds the default models path from environment values that arrive through a lookup function, so
 * a caller can pass the real process environment or a set of values of its own.
 */
#include "whisper/models_dir.h"

#include <cstdlib>

namespace veska::whisper {

EnvironmentLookup process_environment() {
    return [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        // Copied at once, because a later setenv or putenv may invalidate getenv's pointer.
        return std::string(value);
    };
}

quorix::Result<std::filesystem::path> default_models_dir(const EnvironmentLookup &environment) {
    std::filesystem::path data_dir;
    // The XDG rules: an empty or relative XDG_DATA_HOME is ignored.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        data_dir = *xdg;
    } else if (auto home = environment("HOME"); home && !home->empty()) {
        data_dir = std::filesystem::path(*home) / ".local" / "share";
    } else {
        return quorix::fail("Could not find system data directory");
    }
    return data_dir / "QuorixMeetings" / "models";
}

}  // namespace veska::whisper
