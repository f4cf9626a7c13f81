// The device authorization's two steps on the authorization service: begin and poll.
//
// The pending slot is locked only to read or replace it, never across a request, a secret-store call or a
// file operation, so a begin may replace the slot while a poll waits for the service. Such a poll still
// finishes with the device code it copied, and empties the slot only while it holds that code: the newer
// authorization stays pending.
//
// A granted poll writes the tokens first and saves the record last, in one ProfileStore::update (a fresh load
// under the process's store lock), so a record another command saved meanwhile is kept. When the save or the
// access-token write fails, the items just written are removed again for a new record; for an account stored
// before (a reconnection) they are kept, since they replaced the stored record's own items and removing them
// would leave that record without credentials.
#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "auth/authorization_service.h"
#include "auth/call_helpers.h"
#include "auth/envelope.h"
#include "auth/grant_records.h"
#include "auth/grant_validation.h"
#include "auth/messages.h"
#include "auth/scopes.h"
#include "auth/verification_url.h"
#include "json/writer.h"

namespace quorix::auth {

namespace {

using profiles::DesktopIdentity;
using profiles::DesktopProfile;
using profiles::ProfileStore;

constexpr std::size_t kMaxDeviceCodeBytes = 2048;
constexpr std::size_t kMaxUserCodeBytes = 64;
constexpr std::uint64_t kMaxLifetimeSeconds = 1800;
constexpr std::uint64_t kMinIntervalSeconds = 2;
constexpr std::uint64_t kMaxIntervalSeconds = 30;

using detail::blocking;
using detail::post_json;

nlohmann::ordered_json start_request(AuthorizationConnectionType type) {
    const std::span<const std::string_view> scopes =
        type == AuthorizationConnectionType::Personal ? std::span<const std::string_view>(kPersonalScopes)
                                                      : std::span<const std::string_view>(kWorkspaceScopes);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["clientName"] = "Quorix";
    body["connectionType"] = std::string(connection_type_name(type));
    body["scopes"] = nlohmann::ordered_json::array();
    for (std::string_view scope : scopes) body["scopes"].push_back(std::string(scope));
    return body;
}

bool length_within(const std::string &text, std::size_t most) { return !text.empty() && text.size() <= most; }

// A validated grant whose tokens are in the secret store, with the record to save.
struct StagedRecord {
    std::variant<DesktopProfile, DesktopIdentity> record;
    bool stored_before = false;  // the account was in the store this poll loaded (a reconnection)
};

bool holds_record(const ProfileStore &store, const StagedRecord &staged) {
    if (const auto *profile = std::get_if<DesktopProfile>(&staged.record)) {
        return std::any_of(store.profiles.begin(), store.profiles.end(),
                           [&](const DesktopProfile &p) { return p.id == profile->id; });
    }
    const auto &identity = std::get<DesktopIdentity>(staged.record);
    return std::any_of(store.identities.begin(), store.identities.end(),
                       [&](const DesktopIdentity &i) { return i.user_id == identity.user_id; });
}

// Removes what a poll wrote to the secret store for a record; the results are ignored, as a removal that
// fails only leaves an item nobody reads.
async::Task<void> remove_items(const keychain::Keychain &keychain, const StagedRecord &staged) {
    if (const auto *profile = std::get_if<DesktopProfile>(&staged.record)) {
        auto removal = blocking([&keychain, &id = profile->id] {
            (void)keychain.delete_token(id);
            (void)keychain.delete_refresh_token(id);
            return 0;
        });
        co_await std::move(removal);
    } else {
        const std::string id = profiles::personal_token_id(std::get<DesktopIdentity>(staged.record).user_id);
        auto removal = blocking([&keychain, &id] {
            (void)keychain.delete_personal_token(id);
            return 0;
        });
        co_await std::move(removal);
    }
}

using WallClock = std::function<profiles::Instant()>;

// A personal grant: the account behind the token is read and validated, then the token is stored.
async::Task<Result<StagedRecord>> stage_personal(const AuthorizationService &service, TokenGrant grant,
                                                 const ProfileStore &loaded, const WallClock &wall) {
    if (grant.workspace) co_return fail(std::string(messages::kPersonalSelectedWorkspace));
    http::Request request{
        .method = "GET", .url = service.api_base() + "/api/v1/personal-assistant", .headers = {http::bearer(grant.token)}};
    auto sending = service.client().send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(messages::could_not_verify_account(response.error()));
    if (!is_success_status(response->status())) {
        co_return fail(messages::account_verification_status(response->status()));
    }
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kPersonalAssistantKind),
                                   &read_personal_assistant_envelope_data);
    auto account = co_await std::move(reading);
    if (!account) co_return fail(account.error());

    auto identity = validate_granted_identity(GrantedIdentityInput{.token = grant.token,
                                                                   .token_type = grant.token_type,
                                                                   .expires_at = grant.expires_at,
                                                                   .scopes = grant.scopes,
                                                                   .user = grant.user,
                                                                   .account = std::move(account.value()),
                                                                   .api_base = service.api_base(),
                                                                   .now = wall()});
    if (!identity) co_return fail(identity.error());

    const keychain::Keychain &keychain = service.keychain();
    const std::string id = profiles::personal_token_id(identity->user_id);
    auto storing = blocking([&] { return keychain.set_personal_token(id, grant.token); });
    Status stored = co_await std::move(storing);
    if (!stored) co_return fail(stored.error());
    StagedRecord staged{std::move(identity.value())};
    staged.stored_before = holds_record(loaded, staged);
    co_return staged;
}

// A workspace grant: the workspace's authority is read and the grant validated against it, then the refresh
// token and the access token are stored, in this order.
async::Task<Result<StagedRecord>> stage_workspace(const AuthorizationService &service, TokenGrant grant,
                                                  const ProfileStore &loaded, const WallClock &wall) {
    if (!grant.workspace) co_return fail(std::string(messages::kNoApprovedWorkspace));
    auto asking = service.authority(grant.token);
    auto authority = co_await std::move(asking);
    if (!authority) co_return fail(authority.error());
    if (!grant.refresh_token) co_return fail(std::string(messages::kNoRefreshGrant));
    if (!grant.refresh_expires_at) co_return fail(std::string(messages::kNoRefreshExpiry));

    auto profile = validate_granted_profile(GrantedProfileInput{.token = grant.token,
                                                                .token_type = grant.token_type,
                                                                .expires_at = grant.expires_at,
                                                                .refresh_expires_at = *grant.refresh_expires_at,
                                                                .scopes = grant.scopes,
                                                                .workspace = *grant.workspace,
                                                                .user = grant.user,
                                                                .authority = std::move(authority.value()),
                                                                .api_base = service.api_base(),
                                                                .now = wall()});
    if (!profile) co_return fail(profile.error());
    StagedRecord staged{std::move(profile.value())};
    staged.stored_before = holds_record(loaded, staged);

    const keychain::Keychain &keychain = service.keychain();
    const std::string id = std::get<DesktopProfile>(staged.record).id;
    auto storing_refresh = blocking([&] { return keychain.set_refresh_token(id, *grant.refresh_token); });
    Status refresh = co_await std::move(storing_refresh);
    if (!refresh) co_return fail(refresh.error());
    auto storing_access = blocking([&] { return keychain.set_token(id, grant.token); });
    Status access = co_await std::move(storing_access);
    if (!access) {
        // A refresh token without its access token is of no use to a new profile; a stored profile keeps
        // the new one, which replaced its own.
        if (!staged.stored_before) {
            auto removal = blocking([&] {
                (void)keychain.delete_refresh_token(id);
                return 0;
            });
            co_await std::move(removal);
        }
        co_return fail(access.error());
    }
    co_return staged;
}

}  // namespace

async::Task<Result<AuthorizationStart>> AuthorizationService::begin(AuthorizationConnectionType type,
                                                                    bool switch_account) {
    auto sending = client_.send(post_json(api_base_ + "/api/v1/auth/device", start_request(type)));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(messages::could_not_reach_authorization(response.error()));
    if (!is_success_status(response->status())) co_return fail(authorization_http_error(response->status()));
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kAuthorizationKind),
                                   &read_start_data);
    auto start = co_await std::move(reading);
    if (!start) co_return fail(start.error());
    if (!length_within(start->device_code, kMaxDeviceCodeBytes) || !length_within(start->user_code, kMaxUserCodeBytes)) {
        co_return fail(std::string(messages::kInvalidDeviceCode));
    }
    auto address = verification_browser_url(start->verification_uri, switch_account);
    if (!address) co_return fail(address.error());

    const auto executor = co_await async::asio::this_coro::executor;
    if (Status opened = open_in_browser(executor, address.value()); !opened) {
        co_return fail(messages::could_not_open_authorization_page(opened.error()));
    }

    const auto lifetime = std::chrono::seconds(std::min(start->expires_in, kMaxLifetimeSeconds));
    PendingAuthorization pending{start->device_code, options_.monotonic() + lifetime, type};
    {
        auto slot = co_await pending_authorization_.lock();
        *slot = std::move(pending);
    }
    co_return AuthorizationStart{start->user_code,
                                 std::clamp(start->interval, kMinIntervalSeconds, kMaxIntervalSeconds)};
}

async::Task<Result<AuthorizationPoll>> AuthorizationService::poll() {
    PendingAuthorization asked;
    {
        auto slot = co_await pending_authorization_.lock();
        if (!*slot) co_return fail(std::string(messages::kNoAuthorization));
        // An expired authorization stays in place, so every later poll gives the same answer.
        if (options_.monotonic() >= (*slot)->deadline) co_return fail(std::string(messages::kAuthorizationExpired));
        asked = **slot;
    }

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["deviceCode"] = asked.device_code;
    auto sending = client_.send(post_json(api_base_ + "/api/v1/auth/device/token", body));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(messages::could_not_poll_authorization(response.error()));
    if (!is_success_status(response->status())) co_return fail(authorization_http_error(response->status()));
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kTokenKind), &read_token_data);
    auto answer = co_await std::move(reading);
    if (!answer) co_return fail(answer.error());
    auto *grant = std::get_if<TokenGrant>(&answer.value());
    if (!grant) co_return AuthorizationPoll{AuthorizationPending{}};
    if (grant->connection_type != asked.connection_type) {
        co_return fail(std::string(messages::kDifferentConnectionType));
    }

    auto loading = blocking([path = profiles_path_] { return ProfileStore::load(path); });
    auto loaded = co_await std::move(loading);
    if (!loaded) co_return fail(loaded.error());

    Result<StagedRecord> staged;
    if (grant->connection_type == AuthorizationConnectionType::Personal) {
        auto staging = stage_personal(*this, std::move(*grant), loaded.value(), options_.wall);
        auto personal = co_await std::move(staging);
        staged = std::move(personal);
    } else {
        auto staging = stage_workspace(*this, std::move(*grant), loaded.value(), options_.wall);
        auto workspace = co_await std::move(staging);
        staged = std::move(workspace);
    }
    if (!staged) co_return fail(staged.error());

    StagedRecord &record = staged.value();
    auto saving = blocking([&] {
        return ProfileStore::update(profiles_path_, [&](ProfileStore &store) {
            if (holds_record(store, record)) record.stored_before = true;
            if (const auto *profile = std::get_if<DesktopProfile>(&record.record)) {
                store.upsert(*profile);
            } else {
                store.upsert_identity(std::get<DesktopIdentity>(record.record));
            }
            return Status{};
        });
    });
    Status saved = co_await std::move(saving);
    if (!saved) {
        if (!record.stored_before) {
            auto removal = remove_items(keychain_, record);
            co_await std::move(removal);
        }
        co_return fail(saved.error());
    }

    {
        auto slot = co_await pending_authorization_.lock();
        if (*slot && (*slot)->device_code == asked.device_code) slot->reset();
    }
    co_return AuthorizationPoll{AuthorizationGranted{std::move(record.record)}};
}

}  // namespace quorix::auth
