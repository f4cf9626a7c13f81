/*
 * Builds the JSON form of the store and its records. The store's to_json() calls the record
 * overloads for each list entry, keeping list order. ordered_json keeps members in the order they
 * are first assigned, so the order of the statements below is the order in the output, and moving
 * one changes the written text.
 */
#include "profiles/profiles.h"

namespace quorix::profiles {

nlohmann::ordered_json to_json(const DesktopProfile &p) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = p.id;
    out["workspaceId"] = p.workspace_id;
    out["workspaceSlug"] = p.workspace_slug;
    out["workspaceLabel"] = p.workspace_label;
    out["userId"] = p.user_id;
    out["userEmail"] = p.user_email;
    out["userLabel"] = p.user_label;
    out["vertical"] = p.vertical;
    out["role"] = p.role;
    out["scopes"] = p.scopes;
    out["permissionKeys"] = p.permission_keys;
    out["permissionAllowAll"] = p.permission_allow_all;
    out["entitlementCatalogVersion"] = p.entitlement_catalog_version;
    out["entitlementKeys"] = p.entitlement_keys;
    out["experienceGroups"] = p.experience_groups;
    out["expiresAt"] = p.expires_at;
    // An absent value leaves the member out altogether, unlike preferredName below, which is
    // always present and may be null.
    if (p.refresh_expires_at) out["refreshExpiresAt"] = *p.refresh_expires_at;
    out["apiBase"] = p.api_base;
    return out;
}

nlohmann::ordered_json to_json(const DesktopIdentity &i) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["userId"] = i.user_id;
    out["userEmail"] = i.user_email;
    out["userLabel"] = i.user_label;
    out["assistantName"] = i.assistant_name;
    // nullptr converts to a JSON null, so the member appears whether or not a name is set.
    out["preferredName"] = i.preferred_name ? nlohmann::ordered_json(*i.preferred_name) : nullptr;
    out["locale"] = i.locale;
    out["enabled"] = i.enabled;
    out["memoryEnabled"] = i.memory_enabled;
    out["memoryCaptureMode"] = i.memory_capture_mode;
    out["memoryPaused"] = i.memory_paused;
    out["onboardingState"] = i.onboarding_state;
    out["memoryCount"] = i.memory_count;
    out["expiresAt"] = i.expires_at;
    out["apiBase"] = i.api_base;
    return out;
}

nlohmann::ordered_json to_json(const ProfileStore &store) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Always the current version, whichever version the store was loaded from.
    out["version"] = ProfileStore::kVersion;
    // Set to an array before the loop so that an empty list is written as [] and not left out.
    out["identities"] = nlohmann::ordered_json::array();
    for (const auto &identity : store.identities) out["identities"].push_back(to_json(identity));
    out["profiles"] = nlohmann::ordered_json::array();
    for (const auto &profile : store.profiles) out["profiles"].push_back(to_json(profile));
    return out;
}

}  // namespace quorix::profiles
