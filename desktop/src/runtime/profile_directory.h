// The workspace profile directory: every saved profile that has a desktop experience, with its labels, its
// pages and the address that opens it, handed to each runtime as QUORIX_WORKSPACE_PROFILES.
//
// Profiles granted no pack are left out, also the one being launched. The result is a JSON value whose
// objects keep their members in key order; the launches write it with quorix::json::dump (compact, keys
// sorted).
#pragma once

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "profiles/profiles.h"

namespace quorix::runtime {

// The profile a runtime serves and that runtime's loopback web address ("http://127.0.0.1:{port}/").
struct ActiveRuntime {
    std::string profile_id;
    std::string url;
};

// `profiles` in the store's order; `active` absent for developer mode.
nlohmann::json workspace_profile_directory(std::span<const profiles::DesktopProfile> profiles,
                                           const std::optional<ActiveRuntime> &active);

// The role with its first character upper-cased by full case mapping; "Member" for an empty role.
std::string view_label(std::string_view role);

}  // namespace quorix::runtime
