// The launch commands' steps up to the hand-over of the main window: the credential of a workspace, a
// fresh load of the profile store, the optional personal companion and the supervisor's launch (of a
// workspace, or of the developer context with the computer-use service's host).
//
// The workspace's access token and the companion's personal token are moved into the supervisor's launch;
// nothing here keeps them. No lock is held across the steps: the credential step takes the renewal lock
// and the launch the supervisor's, each only inside the call. Every failure is the called step's sentence,
// unchanged.
#pragma once

#include "app_state/desktop_state.h"
#include "computer_service/state.h"
#include "base/result.h"
#include "runtime/session_check.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quorix::desktop::commands {

// A workspace launch asks for a credential that stays valid this long.
inline constexpr std::chrono::milliseconds kLaunchMargin = std::chrono::minutes(10);

// Steps 2 to 5 of opening a workspace: its credential (renewed first when it expires within the margin),
// the store loaded after it so that a renewal is seen, the companion of the profile's user, the launch.
async::Task<Result<runtime::RuntimeLaunch>> launch_workspace_runtime(std::shared_ptr<DesktopState> state,
                                                                     std::string profile_id);

// Steps 2 to 4 of opening the developer context: the store, the companion of the chosen assistant (the
// store's only identity when none is chosen), the launch with `computer` as the computer-use service's host.
async::Task<Result<runtime::RuntimeLaunch>> launch_developer_runtime(std::shared_ptr<DesktopState> state,
                                                                     std::optional<std::string> assistant_user_id,
                                                                     computer::ComputerHost computer);

}  // namespace quorix::desktop::commands
