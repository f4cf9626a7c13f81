// Records as `desktop_get_state` answers them, for the chooser page's tests, and the test's way into the
// one page harness of the process.
#pragma once

#include "page_support/page_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorix::pages::testing {

using nlohmann::json;

// Far enough ahead that no test clock reaches it.
inline constexpr const char *kCurrent = "2099-01-01T00:00:00Z";
// It has the same UTC form as kCurrent, so a record built with it differs from a current one in
// its date and not in the format to be parsed.
inline constexpr const char *kExpired = "2001-01-01T00:00:00Z";

// The first four strings have no default and stay empty unless a test sets them. The rest describe
// an admin with two read scopes who is allowed every permission, which is why permission_keys can
// stay empty.
struct ProfileRecord {
    std::string id;
    std::string workspace_label;
    std::string user_id;
    std::string user_email;
    std::string user_label = "Ada";
    std::vector<std::string> scopes = {"travel:read", "tasks:read"};
    std::vector<std::string> permission_keys = {};
    bool permission_allow_all = true;
    std::string role = "admin";
    std::string vertical = "Travel";
};

// Derives the workspace fields from the id: "p1" gives workspaceId "w-p1" and slug "p1". The
// expiry is fixed to kCurrent, so a test that needs an expired profile has to overwrite
// "expiresAt" in the returned JSON.
inline json profile(const ProfileRecord &r) {
    return json{{"id", r.id},
                {"workspaceId", "w-" + r.id},
                {"workspaceSlug", r.id},
                {"workspaceLabel", r.workspace_label},
                {"userId", r.user_id},
                {"userEmail", r.user_email},
                {"userLabel", r.user_label},
                {"vertical", r.vertical},
                {"role", r.role},
                {"scopes", r.scopes},
                {"permissionKeys", r.permission_keys},
                {"permissionAllowAll", r.permission_allow_all},
                {"entitlementCatalogVersion", 1},
                {"entitlementKeys", json::array()},
                {"experienceGroups", json::array()},
                {"expiresAt", kCurrent},
                {"apiBase", "https://api.quorix.test"}};
}

// Unlike ProfileRecord, this one carries the expiry as a field, so kExpired can be passed in
// directly.
struct IdentityRecord {
    std::string user_id;
    std::string user_email;
    std::string user_label = "Ada";
    std::string assistant_name = "Zuli";
    bool enabled = true;
    std::string onboarding_state = "completed";
    std::string expires_at = kCurrent;
};

inline json identity(const IdentityRecord &r) {
    return json{{"userId", r.user_id},
                {"userEmail", r.user_email},
                {"userLabel", r.user_label},
                {"assistantName", r.assistant_name},
                {"preferredName", nullptr},
                {"locale", "en-US"},
                {"enabled", r.enabled},
                {"memoryEnabled", true},
                {"memoryCaptureMode", "review"},
                {"memoryPaused", false},
                {"onboardingState", r.onboarding_state},
                {"memoryCount", 0},
                {"expiresAt", r.expires_at},
                {"apiBase", "https://api.quorix.test"}};
}

// Both parameters have the same type, so swapped arguments would compile; identities come first.
inline json snapshot(json identities, json profiles) {
    return json{{"identities", std::move(identities)}, {"profiles", std::move(profiles)}};
}

// The process's harness, started on first use with the scripted stand-in, for a user whose language is
// English (United States).
inline PageHarness &harness() {
    // The lambda runs once. A failed start returns null instead of throwing, because an exception
    // would leave the static uninitialised and make the next call start again.
    static PageHarness *made = [] {
        HarnessOptions options;
        options.language = "en-US";
        auto started = PageHarness::start(std::move(options));
        if (!started) {
            ADD_FAILURE() << started.error();
            return static_cast<PageHarness *>(nullptr);
        }
        return *started;
    }();
    // The start error is reported in the first test that asks. Later tests find the stored null
    // and fail here with an exception instead of dereferencing it.
    if (!made) throw std::runtime_error("no page harness");
    return *made;
}

// A JavaScript literal of a value.
inline std::string js(const json &value) { return value.dump(); }

}  // namespace quorix::pages::testing
