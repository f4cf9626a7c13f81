// The personal assistant's operations on the authorization service: one request each to the identity's own
// apiBase, with its personal token as bearer and, where there is one, a compact JSON body whose keys come in
// byte order.
#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "auth/api_base.h"
#include "auth/authorization_service.h"
#include "auth/envelope.h"
#include "auth/grant_validation.h"
#include "auth/messages.h"
#include "auth/scopes.h"
#include "auth/verification_url.h"
#include "json/writer.h"

namespace quorix::auth {

namespace {

using profiles::DesktopIdentity;

// Compared with std::string::size, so it counts bytes, not characters.
constexpr std::size_t kPromotionCodeBytes = 9;
// Matched exactly, case included: "Review" is refused.
constexpr std::array<std::string_view, 3> kMemoryCaptureModes = {"review", "automatic", "off"};

// How one operation words its two failures of the request itself.
struct Wording {
    // Serves each failure that comes before there is a status: a saved apiBase that does not pass
    // its check as well as a send that fails.
    std::function<std::string(std::string_view)> no_answer;  // "Could not …: {e}"
    std::function<std::string(long)> refused;                // "Quorix … returned HTTP {status}"
};

// Sends the request and accepts only a 2xx answer, whose body is left unread.
async::Task<Result<http::Response>> send_personal(const http::Client &client, const DesktopIdentity &identity,
                                                  const std::string &token, std::string method, std::string path,
                                                  std::optional<nlohmann::json> body, const Wording &wording) {
    // A token leaves only for an HTTPS origin, whatever the file says.
    if (Status saved = check_saved_api_base(identity.api_base); !saved) co_return fail(wording.no_answer(saved.error()));
    // The path is appended as it stands, so callers pass it with its leading slash and with any
    // variable segment already escaped.
    http::Request request{.method = std::move(method), .url = identity.api_base + path, .headers = {http::bearer(token)}};
    // The content type and the body go together: a request without a body, such as the list,
    // carries only the bearer header.
    if (body) {
        request.headers.push_back(http::json_content_type());
        request.body = json::dump(*body);
    }
    auto sending = client.send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(wording.no_answer(response.error()));
    // A 204 passes, while a 404 ends here with only its number in the message.
    if (!is_success_status(response->status())) co_return fail(wording.refused(response->status()));
    co_return response;
}

}  // namespace

async::Task<Result<DesktopIdentity>> AuthorizationService::update_personal_assistant(DesktopIdentity identity,
                                                                                     std::string token,
                                                                                     AssistantSettings settings) const {
    // nlohmann::json keeps its keys in byte order: enabled, memoryCaptureMode, memoryEnabled, ...
    nlohmann::json body = nlohmann::json::object();
    // What decides is whether a setting was given, not its value: memory_paused set to false sends
    // {"memoryPaused":false}, while an unset one leaves the key out.
    if (settings.enabled) body["enabled"] = *settings.enabled;
    if (settings.memory_enabled) body["memoryEnabled"] = *settings.memory_enabled;
    if (settings.memory_capture_mode) {
        // Checked while the body is being built, so an unknown mode is refused before any request
        // is made.
        if (std::find(kMemoryCaptureModes.begin(), kMemoryCaptureModes.end(), *settings.memory_capture_mode) ==
            kMemoryCaptureModes.end()) {
            co_return fail(std::string(messages::kInvalidCaptureMode));
        }
        body["memoryCaptureMode"] = *settings.memory_capture_mode;
    }
    if (settings.memory_paused) body["memoryPaused"] = *settings.memory_paused;
    if (settings.onboarding_state) body["onboardingState"] = *settings.onboarding_state;
    // No key means that no setting was given, and the command ends without a request. An invalid
    // capture mode has already been reported by then, so it takes precedence.
    if (body.empty()) co_return fail(std::string(messages::kNoAssistantSetting));

    // send_personal takes the wording, the identity and the token by reference. They live in this
    // coroutine's frame, which lasts until the await below is over.
    const Wording wording{&messages::could_not_update_assistant, &messages::assistant_update_status};
    auto sending = send_personal(client_, identity, token, "PATCH", "/api/v1/personal-assistant", std::move(body), wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kPersonalAssistantKind),
                                   &read_personal_assistant_envelope_data);
    auto account = co_await std::move(reading);
    if (!account) co_return fail(account.error());

    // The answer supplies only the account. The token, its expiry, the user id and the apiBase are
    // carried over from the identity in use and the scopes are the fixed personal set, so an
    // update does not extend the token's life. The result passes through validate_granted_identity
    // before a caller can store it. The token can still be copied here because send_personal only
    // borrowed it.
    co_return validate_granted_identity(GrantedIdentityInput{
        .token = token,
        .token_type = "Bearer",
        .expires_at = identity.expires_at,
        .scopes = std::vector<std::string>(kPersonalScopes.begin(), kPersonalScopes.end()),
        .user = {identity.user_id},
        .account = std::move(account.value()),
        .api_base = identity.api_base,
        .now = options_.wall()});
}

async::Task<Result<std::vector<PersonalMemory>>> AuthorizationService::list_personal_memories(DesktopIdentity identity,
                                                                                              std::string token) const {
    // One request with a fixed limit of 200; no further page is asked for, so the caller's count
    // is the length of this one answer.
    const Wording wording{&messages::could_not_load_memories, &messages::memory_list_status};
    auto sending = send_personal(client_, identity, token, "GET", "/api/v1/personal-assistant/memories?limit=200",
                                 std::nullopt, wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kPersonalMemoryKind),
                                   &read_personal_memory_list_data);
    auto memories = co_await std::move(reading);
    // A decoding failure is already held in this Result, so it is passed on without a check of its
    // own.
    co_return memories;
}

async::Task<Status> AuthorizationService::forget_personal_memory(DesktopIdentity identity, std::string token,
                                                                 std::string memory_id) const {
    // Comes before the path is built: an empty id would leave it ending in "memories/", which
    // names no single memory.
    if (!is_valid_memory_id(memory_id)) co_return fail(std::string(messages::kInvalidMemoryId));
    const Wording wording{&messages::could_not_forget_memory, &messages::forget_memory_status};
    // The id is escaped as one segment, so "a b" is requested as ".../memories/a%20b".
    auto sending = send_personal(client_, identity, token, "DELETE",
                                 "/api/v1/personal-assistant/memories/" + memory_path_segment(memory_id), std::nullopt,
                                 wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    // The status alone decides success; no envelope is decoded, so the service's answer may have
    // any body or none.
    co_return Status{};
}

async::Task<Status> AuthorizationService::delete_all_personal_memories(DesktopIdentity identity,
                                                                       std::string token) const {
    const Wording wording{&messages::could_not_delete_memories, &messages::delete_memories_status};
    // The inner pair starts with a string, so nlohmann::json builds an object, {"confirmation":
    // "..."}, and not an array. Unlike forgetting one memory, this DELETE carries a body.
    nlohmann::json body = {{"confirmation", "DELETE ALL PERSONAL MEMORIES"}};
    auto sending =
        send_personal(client_, identity, token, "DELETE", "/api/v1/personal-assistant/memories/all", body, wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    co_return Status{};
}

async::Task<Result<std::string>> AuthorizationService::export_personal_memories(DesktopIdentity identity,
                                                                                std::string token) const {
    const Wording wording{&messages::could_not_export_memories, &messages::export_status};
    auto sending =
        send_personal(client_, identity, token, "GET", "/api/v1/personal-assistant/export", std::nullopt, wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kPersonalExportKind),
                                   &read_personal_export_data);
    auto payload = co_await std::move(reading);
    // A failed request or a failed decoding passes on its own message. Only the encoder's bare
    // description, below, still needs a sentence put around it.
    if (!payload) co_return fail(payload.error());
    auto text = personal_export_text(payload.value());
    if (!text) co_return fail(messages::could_not_encode_export(text.error()));
    co_return text;
}

async::Task<Result<PersonalWorkspacePromotionStart>> AuthorizationService::create_personal_workspace_promotion(
    DesktopIdentity identity, std::string token, std::string memory_id) const {
    // The id travels in the JSON body here and is not escaped, yet it has to meet the same rule as
    // an id used in a path.
    if (!is_valid_memory_id(memory_id)) co_return fail(std::string(messages::kInvalidMemoryId));
    const Wording wording{&messages::could_not_prepare_copy, &messages::workspace_copy_status};
    nlohmann::json body = {{"memoryId", memory_id}};
    auto sending = send_personal(client_, identity, token, "POST", "/api/v1/personal-assistant/knowledge/promotions",
                                 body, wording);
    auto response = co_await std::move(sending);
    if (!response) co_return fail(response.error());
    auto reading = decode_envelope(std::move(response.value()), std::string(messages::kWorkspaceCopyKind),
                                   &read_personal_workspace_promotion_data);
    auto promotion = co_await std::move(reading);
    if (!promotion) co_return fail(promotion.error());
    // Checked before the browser is involved, so a code of 8 or 10 bytes ends the command with no
    // page opened.
    if (promotion->user_code.size() != kPromotionCodeBytes) co_return fail(std::string(messages::kInvalidCopyCode));
    // Opened as checked and normalised, with nothing added.
    auto checked = validate_verification_url(promotion->verification_uri);
    // An address that does not pass the check ends the command here, before anything is opened.
    if (!checked) co_return fail(checked.error());
    const auto executor = co_await async::asio::this_coro::executor;
    // Opening comes before answering: if the browser cannot be started, the page gets the error
    // and no code, although the service has already accepted the promotion request.
    if (Status opened = open_in_browser(executor, checked->href()); !opened) {
        co_return fail(messages::could_not_open_review_page(opened.error()));
    }
    // Only the code and the expiry go back; the review address stays on this side.
    co_return PersonalWorkspacePromotionStart{std::move(promotion->user_code), std::move(promotion->expires_at)};
}

}  // namespace quorix::auth
