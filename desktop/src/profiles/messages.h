// Every sentence the profile store gives its callers, in one place. Callers pass them on unchanged, and
// tests compare against these same functions, so a sentence is changed here or nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/sentence.h"

namespace quorix::profiles::messages {

// Loading.
inline std::string could_not_read(std::string_view e) { return with_cause("Could not read desktop profiles", e); }
inline std::string invalid(std::string_view e) { return with_cause("Desktop profiles are invalid", e); }
inline constexpr std::string_view kMissingVersion = "Desktop profiles are invalid: missing version";
inline std::string unsupported_version(std::uint64_t v) {
    return "Unsupported desktop profile version " + std::to_string(v);
}

// Saving.
inline constexpr std::string_view kPathHasNoParent = "Desktop profile path has no parent";
inline std::string could_not_create_directory(std::string_view e) {
    return with_cause("Could not create the desktop profile directory", e);
}
inline std::string could_not_encode(std::string_view e) { return with_cause("Could not encode desktop profiles", e); }
inline std::string could_not_stage(std::string_view e) { return with_cause("Could not stage desktop profiles", e); }
inline std::string could_not_write(std::string_view e) { return with_cause("Could not write desktop profiles", e); }
inline std::string could_not_commit(std::string_view e) { return with_cause("Could not commit desktop profiles", e); }

// Credential tests.
inline constexpr std::string_view kProfileExpiryInvalid = "The saved Quorix credential expiry is invalid";
inline constexpr std::string_view kIdentityExpiryInvalid = "The saved Quorix account credential expiry is invalid";

}  // namespace quorix::profiles::messages
