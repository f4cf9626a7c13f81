// The sentences of the command surface, in one place.
#pragma once

#include "base/sentence.h"

#include <string>
#include <string_view>

namespace quorix::desktop::commands::messages {

inline constexpr std::string_view kNotBootstrapPage =
    "Native desktop commands are available only on the local bootstrap page";
inline constexpr std::string_view kNotRecorderWindow = "Recorder commands are available only in Quorix Recorder";
inline constexpr std::string_view kNotRecorderPage = "Recorder commands are available only on the local recorder page";
// The cause when the shell captured no address for the call (a window without a committed page).
inline constexpr std::string_view kNoCapturedAddress = "the calling page has no address";

inline std::string could_not_verify_desktop_origin(std::string_view error) {
    return with_cause("Could not verify the desktop page origin", error);
}
inline std::string could_not_verify_recorder_origin(std::string_view error) {
    return with_cause("Could not verify the recorder page origin", error);
}

inline std::string invalid_args(std::string_view name, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}
inline std::string missing_required_key(std::string_view name) { return "missing required key " + std::string(name); }

// The one trace of a launch's companion that could not be had.
inline std::string companion_unavailable(std::string_view error) {
    return with_cause("quorix: optional Zuli companion unavailable", error);
}

inline constexpr std::string_view kNotSetUp = "Quorix has not finished starting";

}  // namespace quorix::desktop::commands::messages
