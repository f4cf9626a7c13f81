/*
 * Checks how a profile's scopes and permission keys turn into packs, pages and labels, and how
 * those end up in the workspace directory. The pack table is pinned first, because the pack counts
 * and page lists further down follow from it. Profiles built by one helper then go through the
 * pack count, the directory, the scope filter and the memory flag, and the last test compares a
 * whole directory as JSON text. The running runtime is passed in as an optional argument, so no
 * test depends on one that ran before it.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "runtime/packs.h"
#include "runtime/profile_directory.h"
#include "runtime/shell_origin.h"

namespace quorix::runtime {
namespace {

using profiles::DesktopProfile;
using Strings = std::vector<std::string>;

// Both labels and the experience group are the same for every profile made here, so differences
// between expected results come from the arguments. `allow_all` replaces the permission keys but
// not the scopes: with no scopes it still yields no packs.
DesktopProfile profile(std::string id, std::string role, Strings scopes, Strings keys, bool allow_all = false,
                       Strings entitlements = {}) {
    DesktopProfile p;
    p.id = std::move(id);
    p.workspace_label = "Acme Travel";
    p.user_label = "Ada";
    p.role = std::move(role);
    p.scopes = std::move(scopes);
    p.permission_keys = std::move(keys);
    p.permission_allow_all = allow_all;
    p.entitlement_keys = std::move(entitlements);
    p.experience_groups = {"travel"};
    return p;
}

TEST(Packs, TableComesFromTheSharedFile) {
    ASSERT_EQ(desktop_packs().size(), 11u);
    EXPECT_EQ(desktop_packs()[0].scope, "travel:read");
    EXPECT_EQ(desktop_packs()[0].page, "clients");
    EXPECT_EQ(desktop_packs()[8].scope, "emf:draft");
    // A pack with an empty page counts towards the total but adds no page, which is why emf:draft
    // alone gives one pack and just "home" below.
    EXPECT_EQ(desktop_packs()[8].page, "");
    EXPECT_EQ(desktop_packs()[10].permission, "tool.shared.voice.use");
}

struct DirectoryCase {
    const char *name;
    DesktopProfile profile;
    std::size_t packs;
    std::string access_label;  // empty: left out of the directory
    Strings pages;
    std::string view_label;
    std::string operations_label;
};

TEST(WorkspaceProfileDirectory, OneProfileEach) {
    // A pack counts when the profile has its scope and also its permission key or allow-all. In
    // the first row two scopes give seven packs, because several packs can hang on one scope, yet
    // there are just three pages besides "home". An empty role reads as Member; otherwise the
    // first letter is capitalised, and a sharp s grows to SS. The staff label comes before the
    // developer label whichever key is listed first.
    const DirectoryCase cases[] = {
        {"allow-all over travel and tasks", profile("p", "", {"travel:read", "tasks:read"}, {}, true), 7,
         "Member \u00b7 7 packs", {"home", "clients", "trips", "tasks"}, "Member", "Operations access"},
        {"emf:draft alone is one pack", profile("p", "admin", {"emf:draft"}, {"workspace.member"}), 1,
         "Admin \u00b7 1 pack", {"home"}, "Admin", "Operations access"},
        {"emf:read and emf:draft share a key", profile("p", "admin", {"emf:read", "emf:draft"}, {"workspace.member"}),
         2, "Admin \u00b7 2 packs", {"home", "emf"}, "Admin", "Operations access"},
        {"a key without its scope grants nothing", profile("p", "admin", {"travel:read"}, {"tool.shared.tasks.view"}),
         0, "", {}, "", ""},
        {"no scopes", profile("p", "admin", {}, {}, true), 0, "", {}, "", ""},
        {"sharp s", profile("p", "\u00dfberin", {"tasks:read"}, {"tool.shared.tasks.view"}), 1,
         "SSberin \u00b7 1 pack", {"home", "tasks"}, "SSberin", "Operations access"},
        {"staff", profile("p", "owner", {"voice:read"}, {"tool.shared.voice.use"}, false, {"team.quorix_staff"}), 1,
         "Owner \u00b7 1 pack", {"home"}, "Owner", "Quorix Staff"},
        {"developer", profile("p", "owner", {"voice:read"}, {}, true, {"team.quorix_developer", "x"}), 1,
         "Owner \u00b7 1 pack", {"home"}, "Owner", "Quorix Developer"},
        {"staff and developer", profile("p", "o", {"voice:read"}, {}, true, {"team.quorix_staff", "team.quorix_developer"}),
         1, "O \u00b7 1 pack", {"home"}, "O", "Quorix Staff + Quorix Developer"},
        {"developer and staff", profile("p", "o", {"voice:read"}, {}, true, {"team.quorix_developer", "team.quorix_staff"}),
         1, "O \u00b7 1 pack", {"home"}, "O", "Quorix Staff + Quorix Developer"},
    };
    for (const auto &c : cases) {
        // The count is checked for left-out profiles too, which ties their empty directory to
        // having zero packs.
        EXPECT_EQ(active_pack_count(c.profile), c.packs) << c.name;
        const auto directory = workspace_profile_directory(std::span(&c.profile, 1), std::nullopt);
        if (c.access_label.empty()) {
            EXPECT_EQ(json::dump(directory), "[]") << c.name;
            continue;
        }
        ASSERT_EQ(directory.size(), 1u) << c.name;
        const auto &entry = directory[0];
        EXPECT_EQ(entry["accessLabel"], c.access_label) << c.name;
        EXPECT_EQ(entry["pages"], c.pages) << c.name;
        EXPECT_EQ(entry["viewLabel"], c.view_label) << c.name;
        EXPECT_EQ(entry["operationsLabel"], c.operations_label) << c.name;
    }
}

TEST(WorkspaceProfileDirectory, ScopesAndMemoryFlag) {
    // The filter drops admin:all but keeps the order of the rest and removes no duplicates, so the
    // doubled emf:read stays doubled.
    EXPECT_EQ(runtime_scopes(profile("p", "", {"memory:read", "admin:all", "emf:read", "emf:read"}, {})),
              (Strings{"memory:read", "emf:read", "emf:read"}));
    // The flag needs the memory:read scope together with the memory view key or allow-all; the two
    // refusals below each lack one half.
    EXPECT_TRUE(include_memory_token(profile("p", "", {"memory:read"}, {"tool.shared.memory.view"})));
    EXPECT_TRUE(include_memory_token(profile("p", "", {"memory:read"}, {}, true)));
    EXPECT_FALSE(include_memory_token(profile("p", "", {"memory:read"}, {"tool.shared.tasks.view"})));
    EXPECT_FALSE(include_memory_token(profile("p", "", {"emf:read"}, {"tool.shared.memory.view"})));
}

TEST(WorkspaceProfileDirectory, NavigationUrlIsFormEncoded) {
    // Form encoding writes a blank as + and leaves letters, digits and the marks - _ . * alone.
    // Other characters go byte by byte, so an accented e, two bytes in UTF-8, becomes %C3%A9.
    EXPECT_EQ(profile_navigation_url("team a/b-9_x.y*"), "http://quorix.localhost/?profile=team+a%2Fb-9_x.y*");
    EXPECT_EQ(profile_navigation_url("\u00e9&="), "http://quorix.localhost/?profile=%C3%A9%26%3D");
}

// The launched profile gets the runtime's loopback address; every other one its navigation URL; a profile
// without packs is left out even when it is the one launched.
TEST(WorkspaceProfileDirectory, GoldenVariableText) {
    const std::vector<DesktopProfile> profiles = {
        profile("acme-travel-ba7816bf", "admin", {"travel:read", "emf:read"},
                {"tool.travel.clients.view", "workspace.member"}, false, {"team.quorix_staff"}),
        profile("no-packs", "", {"meetings:write"}, {}, true),
        profile("team a/b", "", {"tasks:read"}, {"tool.shared.tasks.view"}),
    };
    const auto launched = workspace_profile_directory(profiles, ActiveRuntime{"team a/b", "http://127.0.0.1:43123/"});
    // Comparing the dumped text pins the member names, their alphabetical order and the absence of
    // white space as well as the values.
    EXPECT_EQ(json::dump(launched),
              R"([{"accessLabel":"Admin · 2 packs","experienceGroups":["travel"],"id":"acme-travel-ba7816bf",)"
              R"("operationsLabel":"Quorix Staff","pages":["home","clients","emf"],)"
              R"("url":"http://quorix.localhost/?profile=acme-travel-ba7816bf","userLabel":"Ada","viewLabel":"Admin",)"
              R"("workspaceLabel":"Acme Travel"},)"
              R"({"accessLabel":"Member · 1 pack","experienceGroups":["travel"],"id":"team a/b",)"
              R"("operationsLabel":"Operations access","pages":["home","tasks"],"url":"http://127.0.0.1:43123/",)"
              R"("userLabel":"Ada","viewLabel":"Member","workspaceLabel":"Acme Travel"}])");

    // The launched profile has no entry here, so its address appears nowhere and "team a/b" goes
    // back to its navigation URL.
    const auto no_active = workspace_profile_directory(profiles, ActiveRuntime{"no-packs", "http://127.0.0.1:1/"});
    ASSERT_EQ(no_active.size(), 2u);
    EXPECT_EQ(no_active[1]["url"], "http://quorix.localhost/?profile=team+a%2Fb");
}

}  // namespace
}  // namespace quorix::runtime
