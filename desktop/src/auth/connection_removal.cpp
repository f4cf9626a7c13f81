/*
 * Removes saved connections in three stages: load a snapshot of the store, sign out what it lists,
 * then delete the secrets and rewrite the store in one blocking job. Both entry points share
 * sign_out for workspace connections, while a personal token is revoked directly. No lock spans
 * the stages, so the last one works from the ids in the snapshot and not from whatever the store
 * holds by then. The blocking lambdas capture locals by reference, which holds because the
 * coroutine awaits each job before it leaves their scope.
 */
#include "auth/connection_removal.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "auth/call_helpers.h"
#include "auth/messages.h"
#include "profiles/profiles.h"

namespace quorix::auth {

namespace {

using detail::blocking;
using profiles::DesktopIdentity;
using profiles::DesktopProfile;
using profiles::ProfileStore;

// A refresh the service refused for the grant itself, or one never sent to a foreign origin: the connection
// can no longer be renewed here, so it is signed out as one without a refresh token.
bool renewal_is_unusable(const CredentialFailure &failure) {
    // This kind carries no status (refused_status stays 0), so it has to be accepted before the
    // status test below.
    if (failure.kind == CredentialFailureKind::OriginMismatch) return true;
    const long status = failure.refused_status;
    // Only these three count against the grant itself: a refresh refused with 401 gives true,
    // while 429 or 503 gives false because a later try may still renew.
    return failure.kind == CredentialFailureKind::RefreshRefused && (status == 400 || status == 401 || status == 403);
}

// origin is only borrowed, so the caller must keep the record it belongs to until this has been
// awaited.
async::Task<Status> revoke(const AuthorizationService &service, const std::string &origin, std::string token) {
    auto revoking = service.revoke_token(origin, std::move(token));
    Status revoked = co_await std::move(revoking);
    co_return revoked;
}

async::Task<Status> sign_out(AuthorizationService &service, DesktopProfile profile) {
    // A margin of zero accepts a token that is valid just now. An expired one is renewed first, so
    // this step can itself store new tokens and save the profile.
    auto asking = service.workspace_credential(profile.id, std::chrono::milliseconds(0));
    auto credential = co_await std::move(asking);
    if (credential) {
        auto revoking = revoke(service, profile.api_base, std::move(credential->access_token));
        Status revoked = co_await std::move(revoking);
        co_return revoked;
    }

    const keychain::Keychain &keychain = service.keychain();
    // The failure may be temporary here, so the refresh token decides. If one is stored, the
    // removal stops with the credential step's own sentence; if none is, the access token below is
    // all that is left to revoke. With no answer from the service and a refresh token stored, for
    // instance, nothing is removed.
    if (!renewal_is_unusable(credential.error())) {
        auto reading = blocking([&] { return keychain.get_refresh_token(profile.id); });
        auto refresh_token = co_await std::move(reading);
        if (!refresh_token) co_return fail(refresh_token.error());
        if (refresh_token.value()) co_return fail(credential.error().sentence);
    }
    // This token may have expired already; revoke_token counts a 401 as success, so that does not
    // block the removal.
    auto reading = blocking([&] { return keychain.get_token(profile.id); });
    auto access = co_await std::move(reading);
    if (!access) co_return fail(access.error());
    if (!access.value()) co_return Status{};  // nothing left to sign out
    auto revoking = revoke(service, profile.api_base, std::move(*access.value()));
    Status revoked = co_await std::move(revoking);
    co_return revoked;
}

Status delete_profile_items(const keychain::Keychain &keychain, const std::vector<std::string> &ids) {
    // The first failure ends the loop. Items deleted before it stay deleted, and since the store
    // has not been written yet, every record is still listed for another try.
    for (const std::string &id : ids) {
        if (Status deleted = keychain.delete_token(id); !deleted) return deleted;
        if (Status deleted = keychain.delete_refresh_token(id); !deleted) return deleted;
    }
    return Status{};
}

// Takes the signed-out records out of a fresh load of the store and writes it.
Status save_without(const std::filesystem::path &path, const std::vector<std::string> &profile_ids,
                    const std::optional<std::string> &identity_user_id) {
    return ProfileStore::update(path, [&](ProfileStore &store) {
        std::erase_if(store.profiles, [&](const DesktopProfile &p) {
            return std::find(profile_ids.begin(), profile_ids.end(), p.id) != profile_ids.end();
        });
        // Without a user id the identities are left alone: removing one workspace connection keeps
        // the same user's personal one.
        if (identity_user_id) {
            std::erase_if(store.identities, [&](const DesktopIdentity &i) { return i.user_id == *identity_user_id; });
        }
        return Status{};
    });
}

async::Task<Result<ProfileStore>> load(const AuthorizationService &service) {
    auto loading = blocking([path = service.profiles_path()] { return ProfileStore::load(path); });
    auto loaded = co_await std::move(loading);
    co_return loaded;
}

}  // namespace

async::Task<Status> remove_profile(AuthorizationService &service, std::string profile_id) {
    auto loading = load(service);
    auto loaded = co_await std::move(loading);
    if (!loaded) co_return fail(loaded.error());
    const auto &profiles = loaded->profiles;
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const DesktopProfile &p) { return p.id == profile_id; });
    if (found == profiles.end()) co_return fail(std::string(messages::kUnknownProfile));
    const DesktopProfile profile = *found;

    auto signing_out = sign_out(service, profile);
    Status signed_out = co_await std::move(signing_out);
    if (!signed_out) co_return signed_out;

    const std::vector<std::string> ids{profile.id};
    // Secrets go before the record. The other order could leave tokens behind with no record
    // naming their ids.
    auto removing = blocking([&] {
        if (Status deleted = delete_profile_items(service.keychain(), ids); !deleted) return deleted;
        return save_without(service.profiles_path(), ids, std::nullopt);
    });
    Status removed = co_await std::move(removing);
    co_return removed;
}

async::Task<Status> remove_identity(AuthorizationService &service, std::string user_id) {
    auto loading = load(service);
    auto loaded = co_await std::move(loading);
    if (!loaded) co_return fail(loaded.error());
    std::vector<DesktopProfile> profiles;
    for (const DesktopProfile &p : loaded->profiles) {
        if (p.user_id == user_id) profiles.push_back(p);
    }
    const auto &identities = loaded->identities;
    const auto found = std::find_if(identities.begin(), identities.end(),
                                    [&](const DesktopIdentity &i) { return i.user_id == user_id; });
    std::optional<DesktopIdentity> identity;
    if (found != identities.end()) identity = *found;
    // Either kind is enough to go on. A user with two workspace connections and no identity
    // passes, and the personal steps below are skipped.
    if (profiles.empty() && !identity) co_return fail(std::string(messages::kUnknownIdentity));

    // If the second of three sign-outs fails, the first is already revoked at the service but
    // still stored here; a repeated call goes through all three again.
    for (const DesktopProfile &profile : profiles) {
        auto signing_out = sign_out(service, profile);
        Status signed_out = co_await std::move(signing_out);
        if (!signed_out) co_return signed_out;
    }
    const keychain::Keychain &keychain = service.keychain();
    // The personal token is stored under an id derived from the user id, so this must be the same
    // function that stage_personal uses when writing it.
    const std::string personal_id = profiles::personal_token_id(user_id);
    if (identity) {
        auto reading = blocking([&] { return keychain.get_personal_token(personal_id); });
        auto token = co_await std::move(reading);
        if (!token) co_return fail(token.error());
        // There is no renewal for a personal token: the stored one is revoked as it is, and a
        // missing one is no error.
        if (token.value()) {
            auto revoking = revoke(service, identity->api_base, std::move(*token.value()));
            Status revoked = co_await std::move(revoking);
            if (!revoked) co_return revoked;
        }
    }

    std::vector<std::string> ids;
    for (const DesktopProfile &p : profiles) ids.push_back(p.id);
    // Set only when the snapshot held an identity, and it governs both the token deletion and the
    // record removal. A personal connection saved during the sign-outs therefore keeps its token
    // and its record together.
    const std::optional<std::string> removed_user = identity ? std::optional<std::string>(user_id) : std::nullopt;
    auto removing = blocking([&] {
        if (Status deleted = delete_profile_items(keychain, ids); !deleted) return deleted;
        if (removed_user) {
            if (Status deleted = keychain.delete_personal_token(personal_id); !deleted) return deleted;
        }
        return save_without(service.profiles_path(), ids, removed_user);
    });
    Status removed = co_await std::move(removing);
    co_return removed;
}

}  // namespace quorix::auth
