// A saved workspace credential handed to a caller, renewed through the refresh grant when it is due.
//
// The whole operation runs under renewal_lock, network requests included, so renewals never overlap and a
// caller that waited finds the store and the secret store as the renewal before it left them. The guard lives
// in the coroutine's frame: it is released on every return and also when the caller abandons the task.
//
// The refresh goes to the profile's own apiBase, but only when that is this build's api_base: the service that
// issued the refresh token rotates it, and the new access token is then checked at api_base, so a profile saved
// against another origin is sent nowhere and has to be connected again.
//
// The new tokens are written first and the profile last, in one ProfileStore::update on a fresh load, so a
// connection saved or removed by another command while the refresh was on the network is respected: a profile
// removed meanwhile is not brought back, and the two items just written for it are deleted again.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "auth/api_base.h"
#include "auth/authorization_service.h"
#include "auth/call_helpers.h"
#include "auth/envelope.h"
#include "auth/grant_records.h"
#include "auth/grant_validation.h"
#include "auth/messages.h"
#include "profiles/messages.h"

namespace quorix::auth {

namespace {

using detail::blocking;
using profiles::DesktopProfile;
using profiles::Instant;
using profiles::ProfileStore;

// The last whole second an RFC 3339 date-time can name: 9999-12-31T23:59:59Z.
constexpr std::int64_t kLastSecond = 253'402'300'799;

// at + margin, or none when the margin is negative or the sum lies past the year 9999.
std::optional<Instant> plus(Instant at, std::chrono::milliseconds margin) {
    const std::int64_t ms = margin.count();
    if (ms < 0) return std::nullopt;
    std::int64_t nanoseconds = at.nanoseconds + (ms % 1000) * 1'000'000;
    const std::int64_t carry = nanoseconds / 1'000'000'000;
    nanoseconds %= 1'000'000'000;
    const std::int64_t seconds = at.seconds.time_since_epoch().count();
    const std::int64_t room = kLastSecond - seconds - carry;
    if (room < 0 || ms / 1000 > room) return std::nullopt;
    return Instant{std::chrono::sys_seconds(std::chrono::seconds(seconds + carry + ms / 1000)),
                   static_cast<std::int32_t>(nanoseconds)};
}

CredentialFailure failure(std::string_view sentence) { return CredentialFailure(std::string(sentence)); }

// A grant this renewal can use: granted, for a workspace, with a refresh token, its expiry and the workspace.
const TokenGrant *usable_renewal(const TokenData &data) {
    const auto *grant = std::get_if<TokenGrant>(&data);
    if (!grant || grant->connection_type != AuthorizationConnectionType::Workspace) return nullptr;
    if (!grant->refresh_token || !grant->refresh_expires_at || !grant->workspace) return nullptr;
    return grant;
}

bool same_connection(const DesktopProfile &a, const DesktopProfile &b) {
    return a.id == b.id && a.workspace_id == b.workspace_id && a.user_id == b.user_id;
}

}  // namespace

async::Task<Result<WorkspaceCredential, CredentialFailure>> AuthorizationService::workspace_credential(
    std::string profile_id, std::chrono::milliseconds margin) {
    auto locking = renewal_lock_.lock();
    async::AsyncMutex::Guard held = co_await std::move(locking);

    auto loading = detail::blocking([path = profiles_path_] { return ProfileStore::load(path); });
    auto loaded = co_await std::move(loading);
    if (!loaded) co_return fail(CredentialFailure(loaded.error()));
    const auto &profiles = loaded->profiles;
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const DesktopProfile &p) { return p.id == profile_id; });
    if (found == profiles.end()) co_return fail(failure(messages::kUnknownProfile));
    const DesktopProfile saved = *found;

    auto reading_access = blocking([&] { return keychain_.get_token(saved.id); });
    auto access = co_await std::move(reading_access);
    if (!access) co_return fail(CredentialFailure(access.error()));
    const std::optional<Instant> expiry = profiles::parse_rfc3339(saved.expires_at);
    if (!expiry) co_return fail(failure(profiles::messages::kProfileExpiryInvalid));
    if (margin.count() < 0) co_return fail(failure(messages::kRefreshIntervalInvalid));

    if (access.value()) {
        const std::optional<Instant> due_from = plus(options_.wall(), margin);
        if (!due_from) co_return fail(failure(messages::kRefreshIntervalInvalid));
        if (*expiry > *due_from) co_return WorkspaceCredential{saved, *access.value(), false};
    }

    auto reading_refresh = blocking([&] { return keychain_.get_refresh_token(saved.id); });
    auto refresh_token = co_await std::move(reading_refresh);
    if (!refresh_token) co_return fail(CredentialFailure(refresh_token.error()));
    if (!refresh_token.value()) {
        // A connection that left no refresh token: its token serves until it expires.
        if (access.value() && *expiry > options_.wall()) {
            co_return WorkspaceCredential{saved, *access.value(), false};
        }
        co_return fail(failure(messages::kNeedsReconnection));
    }

    if (Status origin = check_saved_api_base(saved.api_base); !origin) {
        co_return fail(CredentialFailure(messages::could_not_renew(origin.error())));
    }
    if (saved.api_base != api_base_) {
        co_return fail(CredentialFailure(std::string(messages::kApiBaseMismatch), CredentialFailureKind::OriginMismatch));
    }

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["refreshToken"] = *refresh_token.value();
    auto sending = client_.send(detail::post_json(saved.api_base + "/api/v1/auth/device/refresh", body));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(CredentialFailure(messages::could_not_renew(response.error())));
    if (const long status = response->status(); !is_success_status(status)) {
        co_return fail(CredentialFailure(messages::renewal_status(status), CredentialFailureKind::RefreshRefused, status));
    }
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kRenewalKind), &read_token_data);
    auto answer = co_await std::move(reading);
    if (!answer) co_return fail(CredentialFailure(answer.error()));
    const TokenGrant *grant = usable_renewal(answer.value());
    if (!grant) co_return fail(failure(messages::kInvalidRenewal));

    auto asking = authority(grant->token);
    auto authority_data = co_await std::move(asking);
    if (!authority_data) co_return fail(CredentialFailure(authority_data.error()));
    auto renewed = validate_granted_profile(GrantedProfileInput{.token = grant->token,
                                                                .token_type = grant->token_type,
                                                                .expires_at = grant->expires_at,
                                                                .refresh_expires_at = *grant->refresh_expires_at,
                                                                .scopes = grant->scopes,
                                                                .workspace = *grant->workspace,
                                                                .user = grant->user,
                                                                .authority = std::move(authority_data.value()),
                                                                .api_base = saved.api_base,
                                                                .now = options_.wall()});
    if (!renewed) co_return fail(CredentialFailure(renewed.error()));
    if (!same_connection(renewed.value(), saved)) co_return fail(failure(messages::kDifferentIdentity));

    const DesktopProfile &profile = renewed.value();
    auto storing_refresh = blocking([&] { return keychain_.set_refresh_token(profile.id, *grant->refresh_token); });
    Status stored_refresh = co_await std::move(storing_refresh);
    if (!stored_refresh) co_return fail(CredentialFailure(stored_refresh.error()));
    auto storing_access = blocking([&] { return keychain_.set_token(profile.id, grant->token); });
    Status stored_access = co_await std::move(storing_access);
    if (!stored_access) co_return fail(CredentialFailure(stored_access.error()));

    bool removed_meanwhile = false;
    auto saving = blocking([&] {
        return ProfileStore::update(profiles_path_, [&](ProfileStore &store) -> Status {
            const bool present = std::any_of(store.profiles.begin(), store.profiles.end(),
                                             [&](const DesktopProfile &p) { return p.id == profile.id; });
            if (!present) {
                removed_meanwhile = true;
                return fail(std::string(messages::kUnknownProfile));
            }
            store.upsert(profile);
            return Status{};
        });
    });
    Status saved_store = co_await std::move(saving);
    if (!saved_store) {
        if (removed_meanwhile) {
            // The connection was removed while the refresh was on the network: its new tokens go with it.
            auto removal = blocking([&] {
                (void)keychain_.delete_token(profile.id);
                (void)keychain_.delete_refresh_token(profile.id);
                return 0;
            });
            co_await std::move(removal);
        }
        co_return fail(CredentialFailure(saved_store.error()));
    }
    co_return WorkspaceCredential{profile, grant->token, true};
}

}  // namespace quorix::auth
