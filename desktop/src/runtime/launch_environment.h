// The variables a profile launch hands its workspace runtime: who the profile is, what it may do, where the
// runtime serves and how it leads the user back to the shell. Neither token is among them; the runtime reads
// its tokens from its credentials file only.
//
// A developer launch hands no workspace variable at all: only where the runtime serves, the saved profiles,
// and the addresses and bearer tokens of the developer browser and the computer-use service.
#pragma once

#include <filesystem>
#include <string>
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

// The runtime's fixed profile name in developer mode, and the profile id its record carries.
inline constexpr std::string_view kDeveloperRuntimeProfile = "quorix-developer";
inline constexpr std::string_view kDeveloperProfileId = "developer";

// The addresses and bearer tokens of the two services of a developer launch.
struct DeveloperServices {
    std::string browser_url;
    std::string browser_token;
    std::string computer_url;
    std::string computer_token;
};

// The ten variables of a developer launch; `web_url` is the runtime's own "http://127.0.0.1:{port}/".
EnvironmentMap developer_launch_environment(const std::filesystem::path &runtime_home, std::string_view web_url,
                                            std::string_view profile_directory, const DeveloperServices &services);

}  // namespace quorix::runtime
