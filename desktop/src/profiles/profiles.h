// Saved connections to the workspace service: workspace connections (DesktopProfile) and personal
// connections (DesktopIdentity), kept together in the file profiles.json in the application data folder.
//
// There is no long-lived store object and no cache: every operation loads the whole file into a ProfileStore
// value, reads or edits its two lists and, when it changed something, saves the whole value back. Files of
// the older layouts (versions 1 to 3) are converted in memory when loaded and rewritten as version 4 by the
// next save. Tokens are never in this file; they live in the secret store under the account names that
// profile_id and personal_token_id derive.
//
// Saves are serialised within the process by one lock, and update() holds it from load to save, so two
// edits made at the same time both survive. The lock is never held while a caller waits on the network:
// callers that must ask the service first do so, then apply their result inside update() on a fresh load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/rfc3339.h"
#include "base/result.h"

namespace quorix::profiles {

// One saved workspace connection. Members in the order of its JSON form.
struct DesktopProfile {
    std::string id;  // profile_id(workspace_slug, user_id); the secret-store account of its tokens
    std::string workspace_id;
    std::string workspace_slug;
    std::string workspace_label;  // sort key of the profile list
    std::string user_id;
    std::string user_email;  // absent in the file: empty
    std::string user_label;
    std::string vertical;
    std::string role;
    std::vector<std::string> scopes;
    std::vector<std::string> permission_keys;
    bool permission_allow_all = false;
    std::uint8_t entitlement_catalog_version = 0;
    std::vector<std::string> entitlement_keys;
    std::vector<std::string> experience_groups;
    std::string expires_at;                        // RFC 3339; expiry of the access token
    std::optional<std::string> refresh_expires_at;  // never written as null: left out when none
    std::string api_base;

    // Whether the access token's expiry lies strictly after now, to the nanosecond; the message
    // "The saved Quorix credential expiry is invalid" when expires_at does not parse.
    Result<bool> credential_is_current(Instant at = now()) const;

    bool operator==(const DesktopProfile &) const = default;
};

// The text "review": the capture mode of an identity whose file entry has none.
inline std::string default_memory_capture_mode() { return "review"; }

// One saved personal connection. Members in the order of its JSON form.
struct DesktopIdentity {
    std::string user_id;  // personal_token_id(user_id) names the secret-store account of its token
    std::string user_email;  // sort key of the identity list
    std::string user_label;
    std::string assistant_name;
    std::optional<std::string> preferred_name;  // written as null when none
    std::string locale;
    bool enabled = false;
    bool memory_enabled = false;
    std::string memory_capture_mode = default_memory_capture_mode();
    bool memory_paused = false;
    std::string onboarding_state;
    std::uint32_t memory_count = 0;
    std::string expires_at;  // RFC 3339; expiry of the personal token
    std::string api_base;

    // As DesktopProfile's, with "The saved Quorix account credential expiry is invalid".
    Result<bool> credential_is_current(Instant at = now()) const;

    bool operator==(const DesktopIdentity &) const = default;
};

// The profile layout of file versions 1 and 2, only ever read.
struct LegacyDesktopProfile {
    std::string id;
    std::string workspace_id;
    std::string workspace_slug;
    std::string workspace_label;
    std::string user_id;
    std::string user_label;
    std::string vertical;
    std::string role;
    std::string api_base;

    // The same connection in today's layout, expired so that the user connects it again. The id is kept,
    // so its tokens stay where they were.
    DesktopProfile require_reconnect() &&;
};

// The contents of profiles.json, always in today's layout whatever version the file had.
struct ProfileStore {
    static constexpr std::uint8_t kVersion = 4;

    std::vector<DesktopIdentity> identities;
    std::vector<DesktopProfile> profiles;

    // The store in the file at path; an empty store when there is no file. Never writes.
    static Result<ProfileStore> load(const std::filesystem::path &path);
    // Replaces the file at path with this store (mode 0600, through a temporary file and a rename),
    // creating its folder when needed.
    Status save(const std::filesystem::path &path) const;
    // Loads, applies edit and saves, holding the process's store lock throughout. An edit that fails
    // saves nothing and its error is returned unchanged. edit must not wait on the network.
    static Status update(const std::filesystem::path &path, const std::function<Status(ProfileStore &)> &edit);

    // Inserts a profile, or replaces the one with its id, then sorts the list by workspace label (UTF-8
    // bytes, stable: among equal labels the newest is last).
    void upsert(DesktopProfile profile);
    // The same for identities, keyed by user id and sorted by e-mail address.
    void upsert_identity(DesktopIdentity identity);

    bool operator==(const ProfileStore &) const = default;
};

// The JSON form of the records, members in their declared order, wherever they are written (the file, the
// pages' results).
nlohmann::ordered_json to_json(const DesktopProfile &profile);
nlohmann::ordered_json to_json(const DesktopIdentity &identity);
nlohmann::ordered_json to_json(const ProfileStore &store);

// The secret-store account of a profile's tokens: the slug folded to lowercase ASCII letters, digits and
// single hyphens ("workspace" when nothing is left), a hyphen, and the first 4 bytes of SHA-256(user id) in
// hex. profile_id("Acme Travel", "abc") is "acme-travel-ba7816bf".
std::string profile_id(std::string_view workspace_slug, std::string_view user_id);
// The secret-store account of a personal token: "personal-" and the first 12 bytes of SHA-256(user id) in
// hex. personal_token_id("abc") is "personal-ba7816bf8f01cfea414140de".
std::string personal_token_id(std::string_view user_id);

}  // namespace quorix::profiles
