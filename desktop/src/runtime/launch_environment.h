// The variables a profile launch hands its workspace runtime: who the profile is, what it may do, where the
// runtime serves and how it leads the user back to the shell. Neither token is among them; the runtime reads
// its tokens from its credentials file only.
#pragma once

#include <filesystem>
#include <string_view>

#include "profiles/profiles.h"
#include "runtime/environment.h"

namespace quorix::runtime {

// The runtime's fixed profile name for a workspace launch ("--profile").
inline constexpr std::string_view kWorkspaceRuntimeProfile = "quorix-web";

// The nineteen variables of a profile launch. Lists are joined with "," and no blank (an empty list gives an
// empty value); `web_url` is the runtime's own "http://127.0.0.1:{port}/"; `profile_directory` is the
// workspace profile directory as compact JSON text.
EnvironmentMap profile_launch_environment(const profiles::DesktopProfile &profile,
                                          const std::filesystem::path &runtime_home, std::string_view web_url,
                                          std::string_view profile_directory);

}  // namespace quorix::runtime
