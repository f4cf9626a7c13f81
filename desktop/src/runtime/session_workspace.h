// The private session workspace of a profile (the folder its runtime runs in) and the runtime's workspace
// registry that points at it.
//
// The registry belongs to the runtime. The desktop seeds it only while it is missing or still the empty
// registry of unit "workspace" version 2; a registry holding any row is never touched, merged or re-seeded,
// and one of any other shape is refused, so a launch never overwrites what a runtime recorded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/strict_reader.h"
#include "profiles/profiles.h"
#include "profiles/rfc3339.h"

namespace quorix::runtime {

// Makes "session-workspace" beside the runtime home and "storages" in it, seeds storages/workspace.json when
// needed, and returns the session workspace's canonical path. `now` is the seeding time.
Result<std::filesystem::path> ensure_session_workspace(const std::filesystem::path &runtime_home,
                                                       const profiles::DesktopProfile &profile,
                                                       profiles::Instant now = profiles::now());

// "/global/workspaceIds" is a non-empty array, or "/tables/workspaces" a non-empty object.
bool workspace_registry_has_rows(const json::Value &registry);
// Unit "workspace", version the integer 2, and both lists empty; other members do not matter.
bool workspace_registry_is_empty(const json::Value &registry);

// "quorix-profile-" and the first 8 bytes of SHA-256(profile id) in lower-case hex.
std::string workspace_id(std::string_view profile_id);
// RFC 3339 in UTC with "+00:00", the fraction in 3, 6 or 9 digits (the fewest that show it) or none.
std::string seeding_time(profiles::Instant at);

}  // namespace quorix::runtime
