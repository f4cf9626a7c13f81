// The desktop pack table and the grants read from it. A pack is a pair of a scope and a permission key; a
// workspace has a desktop experience when its profile is granted at least one pack, and four packs open a
// page of their own. The table itself lives in desktop/data/desktop_packs.json, shared with the chooser page.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profiles.h"

namespace quorix::runtime {

struct Pack {
    std::string_view scope;
    std::string_view permission;
    std::string_view page;  // empty for the packs without a page of their own
};

// The rows in table order.
std::span<const Pack> desktop_packs();

// The only scopes a runtime receives.
inline constexpr std::array<std::string_view, 8> kRuntimeScopeAllowList = {
    "emf:read", "emf:draft", "tasks:read", "voice:read", "travel:read", "tasks:write", "emf:approve", "memory:read"};

// permissionAllowAll, or `key` among the profile's permission keys.
bool has_permission(const profiles::DesktopProfile &profile, std::string_view key);
// The pack's scope among the profile's scopes, and its permission held.
bool pack_granted(const profiles::DesktopProfile &profile, const Pack &pack);
// The number of granted rows (rows sharing a scope count one by one).
std::size_t active_pack_count(const profiles::DesktopProfile &profile);
// The profile's scopes that are on the allow-list, in the profile's order, duplicates kept.
std::vector<std::string> runtime_scopes(const profiles::DesktopProfile &profile);
// Whether a profile launch writes the memory-read token too: the profile holds "memory:read" and the
// permission "tool.shared.memory.view".
bool include_memory_token(const profiles::DesktopProfile &profile);

}  // namespace quorix::runtime
