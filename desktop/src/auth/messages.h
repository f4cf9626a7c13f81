// Every sentence of the account API client, in one place. Callers pass them on unchanged, and tests compare
// against these same functions, so a sentence is changed here or nowhere. {status} is always written by
// http::status_text ("422 Unprocessable Entity", "599 <unknown status code>").
#pragma once

#include <string>
#include <string_view>

#include "base/sentence.h"
#include "http/client.h"

namespace quorix::auth::messages {

// The API origin of QUORIX_API_BASE.
inline constexpr std::string_view kApiBaseNotHttpsOrigin = "QUORIX_API_BASE must be an HTTPS origin";
inline constexpr std::string_view kApiBaseWithExtras =
    "QUORIX_API_BASE must be an HTTPS origin without credentials or a path";
inline std::string could_not_initialize(std::string_view e) {
    return with_cause("Could not initialize Quorix authorization", e);
}
// The cause every call gives, in place of the HTTP client's, when a saved apiBase is no HTTPS origin.
inline constexpr std::string_view kSavedApiBaseNotHttpsOrigin = "the saved Quorix API address is not an HTTPS origin";

// Reading an answer (decode_envelope); {kind} is the caller's word.
inline std::string too_large(std::string_view kind) { return "Quorix " + std::string(kind) + " response is too large"; }
inline std::string could_not_read(std::string_view kind, std::string_view e) {
    return with_cause("Could not read the Quorix " + std::string(kind) + " response", e);
}
inline std::string invalid_response(std::string_view kind, std::string_view e) {
    return with_cause("Quorix returned an invalid " + std::string(kind) + " response", e);
}

// A refused status of the device authorization (authorization_http_error).
inline std::string unsupported_capabilities(long status) {
    return "This Quorix service does not yet support all capabilities requested by this Desktop build (HTTP " +
           http::status_text(status) +
           "). Update the Quorix service or install a compatible Desktop version, then reconnect.";
}
inline std::string authorization_status(long status) {
    return "Quorix authorization returned HTTP " + http::status_text(status);
}

// The workspace authority.
inline std::string could_not_verify_workspace(std::string_view e) {
    return with_cause("Could not verify the Quorix workspace", e);
}
inline std::string workspace_verification_status(long status) {
    return "Quorix workspace verification returned HTTP " + http::status_text(status);
}
inline constexpr std::string_view kWorkspaceKind = "workspace";

// Sign-out of a token.
inline std::string could_not_sign_out(std::string_view e) {
    return with_cause("Could not securely sign out from Quorix; check your connection and try again", e);
}
inline std::string sign_out_status(long status) {
    return "Quorix secure sign-out returned HTTP " + http::status_text(status) +
           "; try again before removing this connection";
}

}  // namespace quorix::auth::messages
