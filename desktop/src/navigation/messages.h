// The sentences of the main window's hand-off to the workspace runtime and of the navigation hooks.
#pragma once

#include "base/sentence.h"

#include <string>
#include <string_view>

namespace quorix::navigation::messages {

inline constexpr std::string_view kInvalidSession = "Quorix returned an invalid local browser session";
inline constexpr std::string_view kUnsafeSession = "Quorix returned an unsafe local browser session";
inline constexpr std::string_view kNotRetained = "The local Quorix session did not retain its authorization";

inline std::string could_not_open_session(std::string_view error) {
    return with_cause("Could not open the local Quorix session", error);
}
inline std::string could_not_authorize(std::string_view error) {
    return with_cause("Could not authorize the local Quorix session", error);
}
inline std::string could_not_verify(std::string_view error) {
    return with_cause("Could not verify the local Quorix session", error);
}
inline std::string could_not_establish(std::string_view error) {
    return with_cause("Could not establish the local Quorix session", error);
}
inline std::string could_not_open_operations(std::string_view error) {
    return with_cause("Could not open Quorix Operations", error);
}

// Standard-error lines of the hooks.
inline std::string could_not_complete_authentication(std::string_view error) {
    return with_cause("quorix: could not complete local session authentication", error);
}
inline std::string could_not_open_chooser(std::string_view error) {
    return with_cause("quorix: could not open the context chooser", error);
}
inline std::string hook_failure(std::string_view error) { return "quorix: " + std::string(error); }

}  // namespace quorix::navigation::messages
