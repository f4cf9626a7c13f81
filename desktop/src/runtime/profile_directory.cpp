/*
 * Builds the JSON list of profiles that a launch hands to its runtime. One pass over the given
 * profiles turns those with a granted pack into objects, in the order given. The helpers derive
 * labels and pages from the role, the entitlement keys and the pack table, and nothing is kept
 * between calls.
 */
#include "runtime/profile_directory.h"

#include <algorithm>

#include "runtime/packs.h"
#include "runtime/shell_origin.h"
#include "text/utf8.h"

namespace quorix::runtime {
namespace {

// Role "owner" with 3 packs gives "Owner · 3 packs"; an empty role with one gives "Member · 1
// pack".
std::string access_label(std::string_view role, std::size_t packs) {
    return view_label(role) + " \u00b7 " + (packs == 1 ? std::string("1 pack") : std::to_string(packs) + " packs");
}

std::string operations_label(const std::vector<std::string> &entitlements) {
    const auto has = [&](std::string_view key) {
        return std::find(entitlements.begin(), entitlements.end(), key) != entitlements.end();
    };
    const bool staff = has("team.quorix_staff");
    const bool developer = has("team.quorix_developer");
    // The pair is tested first because each single test below would also match it. Without either
    // key, the general label is used.
    if (staff && developer) return "Quorix Staff + Quorix Developer";
    if (staff) return "Quorix Staff";
    if (developer) return "Quorix Developer";
    return "Operations access";
}

nlohmann::json pages(const profiles::DesktopProfile &profile) {
    nlohmann::json out = nlohmann::json::array({"home"});
    // A granted pack without a page adds nothing here, so this list can be shorter than the pack
    // count suggests.
    for (const Pack &pack : desktop_packs())
        if (!pack.page.empty() && pack_granted(profile, pack)) out.push_back(pack.page);
    return out;
}

}  // namespace

std::string view_label(std::string_view role) { return role.empty() ? "Member" : text::uppercase_first(role); }

nlohmann::json workspace_profile_directory(std::span<const profiles::DesktopProfile> profiles,
                                           const std::optional<ActiveRuntime> &active) {
    nlohmann::json directory = nlohmann::json::array();
    for (const auto &profile : profiles) {
        const std::size_t packs = active_pack_count(profile);
        if (packs == 0) continue;
        // Only the profile being served gets its runtime's loopback address; the others, or all of
        // them when `active` is absent, get the shell's address with their id.
        directory.push_back({
            {"accessLabel", access_label(profile.role, packs)},
            {"experienceGroups", profile.experience_groups},
            {"id", profile.id},
            {"operationsLabel", operations_label(profile.entitlement_keys)},
            {"pages", pages(profile)},
            {"url", active && active->profile_id == profile.id ? active->url : profile_navigation_url(profile.id)},
            {"userLabel", profile.user_label},
            {"viewLabel", view_label(profile.role)},
            {"workspaceLabel", profile.workspace_label},
        });
    }
    return directory;
}

}  // namespace quorix::runtime
