// The meeting recorder's window, labelled "recorder": at most one exists. `open_recorder` creates it, or
// brings the open one forward, and passes on the workspace profile the caller prefers as the filing target
// of the next transcript: in the page address of a new window, through the event
// "quorix-recorder-filing-target" to an open one (its address stays as it is).
//
// It keeps no state of its own: the window itself is the state, looked up by its label. Closing the window
// is not intercepted; the next call after a close creates a new one.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorix::desktop {

inline constexpr std::string_view kRecorderLabel = "recorder";
inline constexpr std::string_view kRecorderFilingTargetEvent = "quorix-recorder-filing-target";

// The settings of a new recorder window; its page carries the preferred profile id form-urlencoded in the
// `profile` query (an empty id counts as given).
shell::WindowSettings recorder_window_settings(const std::optional<std::string> &preferred_profile_id);

// Main thread only (window calls). The errors are the sentences the caller shows.
Status open_recorder(shell::AppHandle &app, const std::optional<std::string> &preferred_profile_id);

}  // namespace quorix::desktop
