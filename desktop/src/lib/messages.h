// The sentences of the application's start-up, in one place.
#pragma once

#include "base/sentence.h"

#include <string>
#include <string_view>

namespace quorix::desktop::messages {

// Wraps causes that may be sentences already: a setup failure can read "Quorix desktop failed to
// initialize: Could not create Quorix storage: {error}".
inline std::string failed_to_initialize(std::string_view error) {
    return with_cause("Quorix desktop failed to initialize", error);
}
inline std::string could_not_resolve_storage(std::string_view error) {
    return with_cause("Could not resolve Quorix storage", error);
}
inline std::string could_not_create_storage(std::string_view error) {
    return with_cause("Could not create Quorix storage", error);
}
// Carries the "quorix:" prefix itself because handle_menu prints it directly, without the start-up
// sentence around it.
inline std::string could_not_open_recorder(std::string_view error) {
    return with_cause("quorix: could not open the recorder", error);
}

}  // namespace quorix::desktop::messages
