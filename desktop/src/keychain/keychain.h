// The desktop application's lasting tokens in the platform's secret store: each desktop profile's
// workspace access and refresh tokens, each personal connection's token, and the browser link's pairing
// token. The profile store holds none of them.
//
// Each token is one generic-password item, identified by a fixed service text per kind and an account (the
// profile id or the personal token id of profiles.h), holding the token's UTF-8 bytes. A missing item is a
// normal state: reads answer none and deletes succeed. The module keeps no state; every call goes to the
// store, and every failure comes back as the kind's own sentence.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keychain/secret_store.h"
#include "profiles/profiles.h"
#include "base/result.h"

namespace quorix::keychain {

class Keychain {
public:
    explicit Keychain(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

    // Workspace access token of a profile, by profile id.
    Result<std::optional<std::string>> get_token(std::string_view profile_id) const;
    Status set_token(std::string_view profile_id, std::string_view token) const;
    Status delete_token(std::string_view profile_id) const;

    // Workspace refresh token of a profile, by profile id.
    Result<std::optional<std::string>> get_refresh_token(std::string_view profile_id) const;
    Status set_refresh_token(std::string_view profile_id, std::string_view token) const;
    Status delete_refresh_token(std::string_view profile_id) const;

    // Personal token, by personal token id.
    Result<std::optional<std::string>> get_personal_token(std::string_view personal_token_id) const;
    Status set_personal_token(std::string_view personal_token_id, std::string_view token) const;
    Status delete_personal_token(std::string_view personal_token_id) const;

    // The browser link's pairing token (account "device").
    Result<std::optional<std::string>> get_browser_link_token() const;
    Status set_browser_link_token(std::string_view token) const;

private:
    std::shared_ptr<SecretStore> store_;
};

// A connected personal account and its token.
struct PersonalConnection {
    profiles::DesktopIdentity identity;
    std::string token;
};

// The first identity with user_id (byte for byte), if its credential is current at `at`, with its personal
// token. Fails with the lookup's sentences, or passes on the credential test's or the read's error
// unchanged. An expired connection fails without asking the secret store.
Result<PersonalConnection> personal_identity_and_token(const Keychain &keychain,
                                                       const std::vector<profiles::DesktopIdentity> &identities,
                                                       std::string_view user_id, profiles::Instant at = profiles::now());

}  // namespace quorix::keychain
