// Every sentence the runtime helpers give their callers, in one place; tests compare against these same
// functions.
#pragma once

#include <string>
#include <string_view>

#include "base/sentence.h"

namespace quorix::runtime::messages {

// The labels that name the files written for the runtime.
inline constexpr std::string_view kRegistryLabel = "Quorix workspace registry";
inline constexpr std::string_view kCredentialsLabel = "Quorix runtime credentials";
inline constexpr std::string_view kPatchLabel = "saved Quorix runtime profile";

inline std::string could_not_stage(std::string_view label, std::string_view e) {
    return with_cause("Could not stage the " + std::string(label), e);
}
inline std::string could_not_write(std::string_view label, std::string_view e) {
    return with_cause("Could not write the " + std::string(label), e);
}
inline std::string could_not_commit(std::string_view label, std::string_view e) {
    return with_cause("Could not commit the " + std::string(label), e);
}

}  // namespace quorix::runtime::messages
