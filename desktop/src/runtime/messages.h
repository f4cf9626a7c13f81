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

// The session workspace and its registry.
inline constexpr std::string_view kHomeHasNoParent = "The Quorix profile home has no parent";
inline std::string could_not_create_session_workspace(std::string_view e) {
    return with_cause("Could not create the private Quorix session workspace", e);
}
inline std::string could_not_resolve_session_workspace(std::string_view e) {
    return with_cause("Could not resolve the private Quorix session workspace", e);
}
inline std::string could_not_create_session_storage(std::string_view e) {
    return with_cause("Could not create the Quorix session storage directory", e);
}
inline std::string could_not_read_registry(std::string_view e) {
    return with_cause("Could not read the Quorix workspace registry", e);
}
inline std::string invalid_registry(std::string_view e) {
    return with_cause("The saved Quorix workspace registry is invalid", e);
}
inline constexpr std::string_view kUnsupportedRegistry = "The saved Quorix workspace registry has an unsupported shape";

// The credentials file.
inline constexpr std::string_view kInvalidCredential = "The Quorix runtime credential is invalid";
inline std::string could_not_read_credentials(std::string_view e) {
    return with_cause("Could not read the runtime credentials", e);
}

// The permission patch.
inline std::string could_not_read_patch(std::string_view e) {
    return with_cause("Could not read the saved Quorix runtime profile", e);
}
inline constexpr std::string_view kNoPermissionProvider = "The saved Quorix runtime profile has no permission provider";
inline constexpr std::string_view kNoGrantedScopes = "The saved Quorix permission provider has no grantedScopes field";
inline constexpr std::string_view kIncompleteGrantedScopes =
    "The saved Quorix permission provider has an incomplete grantedScopes field";

// The companion hand-off.
inline constexpr std::string_view kEmptyCompanionCredential = "Zuli's companion credential is empty";
inline std::string could_not_prepare_handoff(std::string_view e) {
    return with_cause("Could not prepare Zuli's secure runtime handoff", e);
}
inline std::string could_not_secure_handoff(std::string_view e) {
    return with_cause("Could not secure Zuli's runtime handoff", e);
}
inline constexpr std::string_view kCouldNotTimestampHandoff = "Could not timestamp Zuli's runtime handoff";
inline std::string could_not_create_handoff(std::string_view e) {
    return with_cause("Could not create Zuli's runtime handoff", e);
}
inline std::string could_not_write_handoff(std::string_view e) {
    return with_cause("Could not write Zuli's runtime handoff", e);
}
inline std::string could_not_remove_handoff_line(std::string_view e) {
    return with_cause("quorix: could not remove consumed Zuli credential file", e) + "\n";
}

}  // namespace quorix::runtime::messages
