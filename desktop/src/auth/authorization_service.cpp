/*
 * Builds the service object and implements two calls that need little more than a token: authority
 * asks what stands behind a workspace token, and revoke_token ends a token. create gives up before
 * a service exists when the origin or the HTTP client cannot be had. During a workspace grant,
 * stage_workspace calls authority before it stores any token; connection removal calls
 * revoke_token before it deletes one. Neither call takes a lock or changes the service.
 */
#include "auth/authorization_service.h"

#include <cstdlib>

#include "auth/api_base.h"
#include "auth/envelope.h"
#include "auth/messages.h"

namespace quorix::auth {

AuthorizationService::AuthorizationService(std::string api_base, std::filesystem::path profiles_path,
                                           keychain::Keychain keychain, http::Client client,
                                           AuthorizationOptions options)
    : api_base_(std::move(api_base)),
      profiles_path_(std::move(profiles_path)),
      keychain_(std::move(keychain)),
      client_(std::move(client)),
      options_(std::move(options)) {}

Result<std::shared_ptr<AuthorizationService>> AuthorizationService::create(std::filesystem::path profiles_path,
                                                                           keychain::Keychain keychain,
                                                                           AuthorizationOptions options) {
    // An unset variable gives a null pointer and becomes nullopt; one that is set but empty is
    // still passed on as a text, so the two cases stay distinct.
    const char *configured = std::getenv("QUORIX_API_BASE");
    auto api_base = api_base_from_environment(configured ? std::optional<std::string_view>(configured)
                                                         : std::nullopt);
    if (!api_base) return fail(api_base.error());
    // The timeout is read here while options is still whole, because the last step moves it into
    // the service.
    auto client = http::Client::create({.total_timeout = options.request_timeout});
    if (!client) return fail(messages::could_not_initialize(client.error()));
    return std::make_shared<AuthorizationService>(std::move(api_base.value()), std::move(profiles_path),
                                                  std::move(keychain), std::move(client.value()), std::move(options));
}

async::Task<Result<AuthorityData>> AuthorizationService::authority(std::string token) const {
    http::Request request{.method = "GET", .url = api_base_ + "/api/v1/workspace", .headers = {http::bearer(token)}};
    auto response = co_await client_.send(std::move(request));
    if (!response) co_return fail(messages::could_not_verify_workspace(response.error()));
    if (!is_success_status(response->status())) co_return fail(messages::workspace_verification_status(response->status()));
    auto authority = co_await decode_envelope(std::move(response.value()), std::string(messages::kWorkspaceKind),
                                              &read_authority_data);
    co_return authority;
}

async::Task<Status> AuthorizationService::revoke_token(std::string origin, std::string token) const {
    // The origin comes from a saved record, so it is judged before the token is put into a
    // request.
    if (auto saved = check_saved_api_base(origin); !saved) co_return fail(messages::could_not_sign_out(saved.error()));
    http::Request request{.method = "POST", .url = origin + "/api/v1/auth/revoke", .headers = {http::bearer(token)}};
    auto response = co_await client_.send(std::move(request));
    if (!response) co_return fail(messages::could_not_sign_out(response.error()));
    const long status = response->status();
    // Dropping the response ends the transfer: the body is never read.
    if (is_success_status(status) || status == 401) co_return Status{};
    // A redirect such as 302 ends here as much as 403 or 500 does, since the client follows none;
    // the removal then stops with its stored items kept.
    co_return fail(messages::sign_out_status(status));
}

std::string authorization_http_error(long status) {
    return status == 422 ? messages::unsupported_capabilities(status) : messages::authorization_status(status);
}

}  // namespace quorix::auth
