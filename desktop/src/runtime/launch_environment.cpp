/*
 * Turns a saved profile, or the service addresses and tokens of a developer launch, into the
 * variables of a runtime. Both functions only build and return a map; child_environment later lays
 * such a map over the desktop's own variables. The permission patch makes the runtime's profile
 * read several of these names, so a name changed here must change there too.
 */
#include "runtime/launch_environment.h"

#include <span>
#include <string>

#include "runtime/packs.h"
#include "runtime/shell_origin.h"
#include "text/utf8.h"

namespace quorix::runtime {

namespace {

// {"a", "b"} gives "a,b". The patch lines in permission_patch.cpp split at ",", trim and drop
// empty parts, so the empty text of an empty list becomes an empty list again.
std::string joined(std::span<const std::string> items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += items[i];
    }
    return out;
}

}  // namespace

// Scopes pass through the allow-list first: a profile with "tasks:read" and an unlisted scope
// hands over "tasks:read" alone. Permission and entitlement keys go through unfiltered.
EnvironmentMap profile_launch_environment(const profiles::DesktopProfile &profile,
                                          const std::filesystem::path &runtime_home, std::string_view web_url,
                                          std::string_view profile_directory) {
    return {
        {"QELM_HOME", text::lossy_utf8(runtime_home.native())},
        {"QELM_TELEMETRY_DISABLED", "1"},
        {"QUORIX_API_BASE", profile.api_base},
        {"QUORIX_WORKSPACE_ID", profile.workspace_id},
        {"QUORIX_ACTIVE_PROFILE_ID", profile.id},
        {"QUORIX_SCOPES", joined(runtime_scopes(profile))},
        {"QUORIX_PERMISSION_KEYS", joined(profile.permission_keys)},
        {"QUORIX_PERMISSION_ALLOW_ALL", profile.permission_allow_all ? "true" : "false"},
        {"QUORIX_ENTITLEMENT_CATALOG_VERSION", std::to_string(profile.entitlement_catalog_version)},
        {"QUORIX_ENTITLEMENT_KEYS", joined(profile.entitlement_keys)},
        {"QUORIX_EXPERIENCE_GROUPS", joined(profile.experience_groups)},
        {"QUORIX_VERTICAL", profile.vertical},
        {"QUORIX_PRINCIPAL_ID", profile.user_id},
        {"QUORIX_ROLES", profile.role},
        {"QUORIX_WEB_URL", std::string(web_url)},
        {"QUORIX_DEVELOPER_URL", std::string(kShellDeveloperUrl)},
        {"QUORIX_DEVELOPER_DESTINATION", "developer"},
        {"QUORIX_RECONNECT_URL", std::string(kShellPageRootUrl)},
        {"QUORIX_WORKSPACE_PROFILES", std::string(profile_directory)},
    };
}

// Here `web_url` becomes QUORIX_DEVELOPER_URL, while a profile launch puts it in QUORIX_WEB_URL.
// That second name is left out of this map; launch_developer sets it afterwards.
EnvironmentMap developer_launch_environment(const std::filesystem::path &runtime_home, std::string_view web_url,
                                            std::string_view profile_directory, const DeveloperServices &services) {
    return {
        {"QELM_HOME", text::lossy_utf8(runtime_home.native())},
        {"QELM_TELEMETRY_DISABLED", "1"},
        {"QUORIX_DEVELOPER_URL", std::string(web_url)},
        {"QUORIX_DEVELOPER_DESTINATION", "developer"},
        {"QUORIX_RECONNECT_URL", std::string(kShellPageRootUrl)},
        {"QUORIX_WORKSPACE_PROFILES", std::string(profile_directory)},
        {"BROWSER_SERVICE_URL", services.browser_url},
        {"BROWSER_SERVICE_TOKEN", services.browser_token},
        {"COMPUTER_SERVICE_URL", services.computer_url},
        {"COMPUTER_SERVICE_TOKEN", services.computer_token},
    };
}

}  // namespace quorix::runtime
