// The desktop's one client of the workspace service's account API, built once at start-up and shared by every
// page command and the credential renewal task.
//
// It owns what all account calls share: the API origin new connections are made against (QUORIX_API_BASE or
// the built-in one), the profile store path, the secret store of the tokens, one HTTP client (15 s per request
// in total, no redirects, no user agent, HTTPS only), the slot of the device authorization in progress and the
// lock that keeps credential renewals from overlapping. Its members never change after construction; nothing
// is cached, every call goes to the network, and every failure is one sentence (auth/messages.h).
//
// Conventions of every account call: the URL is an origin followed directly by the call's path; a token goes
// in "Authorization: Bearer …" (refresh tokens and device codes go in the JSON body instead); a body is one
// compact JSON object sent as application/json; no response gives the call's "Could not …: {error}"; a status
// outside 200–299 fails with the call's sentence naming it and the body is never read; a payload is read by
// decode_envelope (auth/envelope.h) with the call's kind word. A call made to a saved origin first passes
// check_saved_api_base and otherwise fails with its "Could not …" sentence, sending nothing.
//
// The two locks are never held together, and neither across a request, a secret-store call or a file
// operation. pending_authorization is taken only by the device authorization's begin and poll, each time just
// to read or replace the slot; renewal_lock only by workspace_credential, for a whole renewal. Secret-store
// calls and profile-store loads and saves block, so the calls run them on the runtime's blocking pool.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "async_runtime/async_mutex.h"
#include "async_runtime/guarded.h"
#include "async_runtime/runtime.h"
#include "auth/device_authorization.h"
#include "auth/personal_assistant.h"
#include "auth/records.h"
#include "base/result.h"
#include "http/client.h"
#include "keychain/keychain.h"
#include "profiles/rfc3339.h"

namespace quorix::auth {

struct AuthorizationOptions {
    // The total time of one request, from connecting until its body has been read.
    std::chrono::milliseconds request_timeout{15'000};
    // The monotonic clock a device authorization's deadline is set and judged on.
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    // The present UTC instant a granted credential's expiries are judged against.
    std::function<profiles::Instant()> wall = [] { return profiles::now(); };
};

// A saved workspace connection with an access token a caller can use now.
struct WorkspaceCredential {
    profiles::DesktopProfile profile;  // as stored, or as just saved by a renewal
    std::string access_token;
    bool renewed = false;  // this call renewed it: both new tokens are stored and the profile is saved
};

// Why workspace_credential failed. The sentence is what the user sees; the kind lets a caller that is about to
// sign the connection out tell a refresh the service refused (or one never sent because the saved origin is
// not this build's) from a failure that says nothing about the grant.
enum class CredentialFailureKind {
    Other,
    RefreshRefused,  // the refresh grant was answered with a status outside 200-299 (refused_status)
    OriginMismatch,  // the refresh was not sent: the profile's apiBase is not this build's api_base
};

struct CredentialFailure {
    CredentialFailure() = default;
    CredentialFailure(std::string text) : sentence(std::move(text)) {}
    CredentialFailure(std::string text, CredentialFailureKind why, long status = 0)
        : sentence(std::move(text)), kind(why), refused_status(status) {}

    std::string sentence;
    CredentialFailureKind kind = CredentialFailureKind::Other;
    long refused_status = 0;
};

class AuthorizationService {
public:
    // Reads QUORIX_API_BASE and builds the client; nothing is read from disk and nothing is sent. Fails with
    // the API origin's sentence or "Could not initialize Quorix authorization: {error}".
    static Result<std::shared_ptr<AuthorizationService>> create(std::filesystem::path profiles_path,
                                                                keychain::Keychain keychain,
                                                                AuthorizationOptions options = {});

    const std::string &api_base() const { return api_base_; }
    const std::filesystem::path &profiles_path() const { return profiles_path_; }
    const http::Client &client() const { return client_; }
    const keychain::Keychain &keychain() const { return keychain_; }
    async::AsyncGuarded<std::optional<PendingAuthorization>> &pending_authorization() { return pending_authorization_; }
    async::AsyncMutex &renewal_lock() { return renewal_lock_; }

    // What the service reports about the workspace and member behind a workspace access token, always asked
    // at api_base.
    async::Task<Result<AuthorityData>> authority(std::string token) const;
    // Signs a token out at the origin it was issued by (a saved apiBase). 2xx and 401 (already unknown) are
    // success; the body is never read.
    async::Task<Status> revoke_token(std::string origin, std::string token) const;

    // The saved profile with this id and an access token that does not expire within `margin`, renewed
    // through the refresh grant when needed (new tokens stored, then the profile saved in one
    // ProfileStore::update). Renewals hold renewal_lock from start to end, so a caller that waited behind a
    // renewal of the same profile finds it fresh and gets it with renewed false. A negative margin, or one
    // that takes the present instant past the year 9999, is refused.
    async::Task<Result<WorkspaceCredential, CredentialFailure>> workspace_credential(std::string profile_id,
                                                                                     std::chrono::milliseconds margin);

    // Starts a device authorization of this type: asks the service for the codes, opens the verification page
    // with xdg-open (the address with switchAccount=1 when switch_account), and only then replaces whatever
    // authorization was pending. A failure leaves the pending one as it was.
    async::Task<Result<AuthorizationStart>> begin(AuthorizationConnectionType type, bool switch_account);
    // Asks the token endpoint about the pending authorization. Once granted, the grant is validated, its
    // tokens are written to the secret store and the record is saved in one ProfileStore::update; then the
    // slot is emptied, unless a newer authorization took it meanwhile. A failure leaves the pending one in
    // place, so the page may poll again until its deadline.
    async::Task<Result<AuthorizationPoll>> poll();

    // The personal assistant of a connected identity, each one request to the identity's own apiBase with its
    // personal token (a saved apiBase that is no HTTPS origin fails first, sending nothing). None of them
    // touches the profile store.
    //
    // Sends only the settings given and rebuilds the identity from the answer, checked as a fresh personal
    // grant would be, keeping the stored expiresAt and apiBase.
    async::Task<Result<profiles::DesktopIdentity>> update_personal_assistant(profiles::DesktopIdentity identity,
                                                                             std::string token,
                                                                             AssistantSettings settings) const;
    // At most 200 memories.
    async::Task<Result<std::vector<PersonalMemory>>> list_personal_memories(profiles::DesktopIdentity identity,
                                                                            std::string token) const;
    async::Task<Status> forget_personal_memory(profiles::DesktopIdentity identity, std::string token,
                                               std::string memory_id) const;
    async::Task<Status> delete_all_personal_memories(profiles::DesktopIdentity identity, std::string token) const;
    // The account's export as personal_export_text writes it.
    async::Task<Result<std::string>> export_personal_memories(profiles::DesktopIdentity identity,
                                                              std::string token) const;
    // Asks for a reviewed copy of one memory into a workspace and opens the review page.
    async::Task<Result<PersonalWorkspacePromotionStart>> create_personal_workspace_promotion(
        profiles::DesktopIdentity identity, std::string token, std::string memory_id) const;

    AuthorizationService(std::string api_base, std::filesystem::path profiles_path, keychain::Keychain keychain,
                         http::Client client, AuthorizationOptions options);

private:
    std::string api_base_;
    std::filesystem::path profiles_path_;
    keychain::Keychain keychain_;
    http::Client client_;
    AuthorizationOptions options_;
    async::AsyncGuarded<std::optional<PendingAuthorization>> pending_authorization_;
    async::AsyncMutex renewal_lock_;
};

// The sentence for a refused status of the device authorization: the capability sentence for 422, else
// "Quorix authorization returned HTTP {status}".
std::string authorization_http_error(long status);

}  // namespace quorix::auth
