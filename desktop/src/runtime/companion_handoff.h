// Handing a personal companion's token to a runtime through a short-lived private file instead of its
// environment: the file lies in "runtime-secrets" of the application data folder (mode 0700), is named after
// the desktop's process id and a nanosecond time stamp (mode 0600, created new), and the runtime learns its
// path, the identity's API base and the context mode from three variables. The launch removes the file as
// soon as its spawn step returned, whether the runtime started or not.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "profiles/profiles.h"
#include "runtime/environment.h"

namespace quorix::runtime {

struct PersonalCompanion {
    profiles::DesktopIdentity identity;  // only its api_base is read
    std::string token;                   // the identity's personal token, written as given
};

// The hand-off file's path, or nullopt without a companion (nothing is created and `environment` is left
// alone). On any error `environment` is unchanged. `now` names the file.
Result<std::optional<std::filesystem::path>> configure_personal_companion(
    const std::filesystem::path &app_data_dir, EnvironmentMap &environment,
    const std::optional<PersonalCompanion> &companion,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Deletes the hand-off file; a missing file is fine, any other failure is one line on standard error.
void remove_consumed_personal_companion_file(const std::optional<std::filesystem::path> &path);

}  // namespace quorix::runtime
