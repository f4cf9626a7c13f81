/*
 * Answers what a profile is granted by checking its scopes and permission keys against the pack
 * table and the scope allow-list. The functions keep no state; launches use them to pick an active
 * profile and to fill the runtime's scopes.
 */
#include "runtime/packs.h"

#include <algorithm>

namespace quorix::runtime {
namespace {

// The included rows initialise Pack by position, so they must follow its member order: scope,
// permission, page.
constexpr Pack kPacks[] = {
#include "desktop_packs.inc"
};

bool contains(const std::vector<std::string> &list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const Pack> desktop_packs() { return kPacks; }

bool has_permission(const profiles::DesktopProfile &profile, std::string_view key) {
    return profile.permission_allow_all || contains(profile.permission_keys, key);
}

// permission_allow_all replaces only the permission half; the pack's scope must still be listed in
// the profile.
bool pack_granted(const profiles::DesktopProfile &profile, const Pack &pack) {
    return contains(profile.scopes, pack.scope) && has_permission(profile, pack.permission);
}

std::size_t active_pack_count(const profiles::DesktopProfile &profile) {
    return static_cast<std::size_t>(
        std::count_if(std::begin(kPacks), std::end(kPacks), [&](const Pack &pack) { return pack_granted(profile, pack); }));
}

// {"memory:read", "other", "tasks:read"} gives {"memory:read", "tasks:read"}.
std::vector<std::string> runtime_scopes(const profiles::DesktopProfile &profile) {
    std::vector<std::string> out;
    for (const auto &scope : profile.scopes)
        if (std::find(kRuntimeScopeAllowList.begin(), kRuntimeScopeAllowList.end(), scope) != kRuntimeScopeAllowList.end())
            out.push_back(scope);
    return out;
}

bool include_memory_token(const profiles::DesktopProfile &profile) {
    return contains(profile.scopes, "memory:read") && has_permission(profile, "tool.shared.memory.view");
}

}  // namespace quorix::runtime
