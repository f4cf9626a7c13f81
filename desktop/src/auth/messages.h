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
// The fixed sentences are views of string literals, which live as long as the program; a caller
// that needs a std::string makes its own, as the validators do.
inline constexpr std::string_view kApiBaseWithExtras =
    "QUORIX_API_BASE must be an HTTPS origin without credentials or a path";
// The cause follows the sentence after a colon. Functions in this header must stay inline, or two
// source files that include it would both define them and the link would fail.
inline std::string could_not_initialize(std::string_view e) {
    return with_cause("Could not initialize Quorix authorization", e);
}
// The cause every call gives, in place of the HTTP client's, when a saved apiBase is no HTTPS origin.
inline constexpr std::string_view kSavedApiBaseNotHttpsOrigin = "the saved Quorix API address is not an HTTPS origin";

// Reading an answer (decode_envelope); {kind} is the caller's word.
inline std::string too_large(std::string_view kind) { return "Quorix " + std::string(kind) + " response is too large"; }
// With the kind "token" this begins "Could not read the Quorix token response".
inline std::string could_not_read(std::string_view kind, std::string_view e) {
    return with_cause("Could not read the Quorix " + std::string(kind) + " response", e);
}
// The cause is either the parser's error or the record reader's, for example "missing field
// `status`" for a token answer without its tag.
inline std::string invalid_response(std::string_view kind, std::string_view e) {
    return with_cause("Quorix returned an invalid " + std::string(kind) + " response", e);
}

// A refused status of the device authorization (authorization_http_error).
inline std::string unsupported_capabilities(long status) {
    // The status stands inside the parentheses, so 422 gives "(HTTP 422 Unprocessable Entity).
    // Update the Quorix service".
    return "This Quorix service does not yet support all capabilities requested by this Desktop build (HTTP " +
           http::status_text(status) +
           "). Update the Quorix service or install a compatible Desktop version, then reconnect.";
}
// Carries the status alone, without advice, unlike the sentence above.
inline std::string authorization_status(long status) {
    return "Quorix authorization returned HTTP " + http::status_text(status);
}

// The workspace authority.
inline std::string could_not_verify_workspace(std::string_view e) {
    // This and the next function form a pair found throughout the header: one takes the text of a
    // cause, the other the HTTP status of an answer.
    return with_cause("Could not verify the Quorix workspace", e);
}
inline std::string workspace_verification_status(long status) {
    return "Quorix workspace verification returned HTTP " + http::status_text(status);
}
// A kind word stands in the middle of a sentence, so it is written in lower case and without
// "Quorix" or "response", which the three reading sentences add themselves.
inline constexpr std::string_view kWorkspaceKind = "workspace";

// Sign-out of a token.
inline std::string could_not_sign_out(std::string_view e) {
    // The advice belongs to the fixed part, so the cause comes after "try again", at the very end.
    return with_cause("Could not securely sign out from Quorix; check your connection and try again", e);
}
// Here the advice follows the status: 503 gives "returned HTTP 503 Service Unavailable; try again
// before removing this connection".
inline std::string sign_out_status(long status) {
    return "Quorix secure sign-out returned HTTP " + http::status_text(status) +
           "; try again before removing this connection";
}

// Starting a device authorization.
inline constexpr std::string_view kAuthorizationKind = "authorization";
inline std::string could_not_reach_authorization(std::string_view e) {
    return with_cause("Could not reach Quorix authorization", e);
}
// This one and the two below take no cause, so the value the service sent is not repeated to the
// user.
inline constexpr std::string_view kInvalidDeviceCode = "Quorix returned an invalid device authorization code";
inline constexpr std::string_view kInvalidVerificationUrl = "Quorix returned an invalid verification URL";
inline constexpr std::string_view kUnsafeVerificationUrl = "Quorix returned an unsafe verification URL";
inline std::string could_not_open_authorization_page(std::string_view e) {
    return with_cause("Could not open the Quorix authorization page", e);
}

// Polling a device authorization.
inline constexpr std::string_view kTokenKind = "token";
// The pending authorization is kept in memory, so after a restart of the desktop there is none to
// poll.
inline constexpr std::string_view kNoAuthorization = "No Quorix authorization is in progress";
// A device code is valid for the seconds given in expiresIn; after that the user needs a new one,
// hence the advice.
inline constexpr std::string_view kAuthorizationExpired = "Quorix authorization expired; start again";
inline std::string could_not_poll_authorization(std::string_view e) {
    return with_cause("Could not poll Quorix authorization", e);
}
// The grant names its own connection type, which read_token_grant takes as sent, so it can differ
// from what was asked for.
inline constexpr std::string_view kDifferentConnectionType =
    "Quorix returned a different connection type than requested";
// The decoder accepts a workspace in any grant, so a personal one that carries it needs a refusal
// of its own.
inline constexpr std::string_view kPersonalSelectedWorkspace =
    "Quorix personal authorization unexpectedly selected a workspace";
// Kind words may have several parts; this gives "Quorix personal assistant response is too large".
inline constexpr std::string_view kPersonalAssistantKind = "personal assistant";
inline std::string could_not_verify_account(std::string_view e) {
    return with_cause("Could not verify the Quorix account", e);
}
inline std::string account_verification_status(long status) {
    return "Quorix account verification returned HTTP " + http::status_text(status);
}
// Workspace, refresh token and refresh expiry are nullable in the token answer, so a grant without
// them decodes well. This and the next two sentences name which one was missing.
inline constexpr std::string_view kNoApprovedWorkspace = "Quorix did not return the approved workspace";
inline constexpr std::string_view kNoRefreshGrant = "Quorix did not return a workspace refresh grant";
inline constexpr std::string_view kNoRefreshExpiry = "Quorix did not return a workspace refresh expiry";

// A saved workspace credential and its renewal (workspace_credential).
inline constexpr std::string_view kUnknownProfile = "Unknown Quorix desktop profile";
inline constexpr std::string_view kUnknownIdentity = "Unknown Quorix desktop identity";
inline constexpr std::string_view kRefreshIntervalInvalid = "The credential refresh interval is invalid";
// One reconnection is enough because a workspace grant is expected to bring a refresh token
// (kNoRefreshGrant).
inline constexpr std::string_view kNeedsReconnection =
    "This saved Quorix profile needs to be connected again once to enable automatic renewal";
// Each saved profile keeps the origin that granted it (api_base), which is the address meant here.
inline constexpr std::string_view kApiBaseMismatch =
    "The saved Quorix API address does not match this build's; this workspace needs to be connected again";
inline std::string could_not_renew(std::string_view e) { return with_cause("Could not renew the Quorix workspace", e); }
// Ends in advice, unlike the cause form above, so the status stands in the middle of the sentence.
inline std::string renewal_status(long status) {
    return "Quorix workspace renewal returned HTTP " + http::status_text(status) + "; reconnect this workspace once";
}
inline constexpr std::string_view kRenewalKind = "workspace renewal";
// Close to the decoding sentence for kRenewalKind, which reads "an invalid workspace renewal
// response" and adds a cause; this one has neither "response" nor a cause.
inline constexpr std::string_view kInvalidRenewal = "Quorix returned an invalid workspace renewal";
inline constexpr std::string_view kDifferentIdentity = "Quorix renewed a different workspace identity";

// A granted workspace credential (validate_granted_profile), in the order of its checks.
inline constexpr std::string_view kUnsupportedWorkspaceCredential = "Quorix returned an unsupported workspace credential";
// This and the next three go to expiry_refusal in pairs, first the sentence for a text that does
// not parse, then the one for a time not after now. Swapping a pair would compile and mislead the
// user.
inline constexpr std::string_view kInvalidCredentialExpiry = "Quorix returned an invalid credential expiry";
inline constexpr std::string_view kExpiredWorkspaceCredential = "Quorix returned an expired workspace credential";
inline constexpr std::string_view kInvalidRefreshExpiry = "Quorix returned an invalid refresh expiry";
inline constexpr std::string_view kExpiredRefreshGrant = "Quorix returned an expired workspace refresh grant";
// Given for an empty scope list; the next one is for a scope outside kWorkspaceScopes.
inline constexpr std::string_view kNoWorkspaceCapability = "Quorix did not grant any requested workspace capability";
inline constexpr std::string_view kUnsupportedWorkspaceCapability = "Quorix granted an unsupported workspace capability";
// Stands for several causes: an empty id or slug, an id other than the authority's, or a read-only
// flag that disagrees with the write scopes.
inline constexpr std::string_view kNotBoundToWorkspace =
    "Quorix credential is not securely bound to the approved workspace";
// Given when the authority names no principal at all; the next sentence is for one whose id is not
// the granted user's.
inline constexpr std::string_view kNoWorkspaceMember = "Quorix did not return the workspace member for this credential";
inline constexpr std::string_view kDifferentWorkspaceMember =
    "Quorix returned a different workspace member than it authorized";
// Given for an email over 320 bytes or without '@', but not for an empty one.
inline constexpr std::string_view kInvalidAccountEmail = "Quorix returned an invalid account email";
// Given when a granted scope is missing from the authority's list; extra scopes in that list do
// not cause it.
inline constexpr std::string_view kAuthorityScopeMismatch =
    "Quorix workspace authority does not match the granted capabilities";
inline constexpr std::string_view kPermissionsUnavailable = "Quorix workspace permissions are temporarily unavailable";
// Covers both a catalog version other than 1 and an unknown experience group.
inline constexpr std::string_view kUnsupportedProfileProjection =
    "Quorix returned an unsupported operational profile projection";

// A granted personal credential (validate_granted_identity), in the order of its checks.
inline constexpr std::string_view kUnsupportedPersonalCredential = "Quorix returned an unsupported personal credential";
// Forms a pair for expiry_refusal with the next sentence, as the workspace expiries do.
inline constexpr std::string_view kInvalidPersonalExpiry = "Quorix returned an invalid personal credential expiry";
inline constexpr std::string_view kExpiredPersonalCredential = "Quorix returned an expired personal credential";
// Also given when a scope too many was granted, since the validator wants exactly the personal
// set.
inline constexpr std::string_view kMissingPersonalCapabilities =
    "Quorix did not grant the required personal assistant capabilities";
inline constexpr std::string_view kDifferentAccount = "Quorix returned a different account than it authorized";
// One sentence for email and label together: either may be blank or too long, or the email may
// lack its '@'.
inline constexpr std::string_view kInvalidAccountIdentity = "Quorix returned an invalid account identity";
// Covers the assistant's name, locale, onboarding state and memory capture mode without saying
// which was refused.
inline constexpr std::string_view kInvalidAssistantSettings = "Quorix returned invalid personal assistant settings";

// The personal assistant's settings.
inline constexpr std::string_view kInvalidCaptureMode = "Choose review, automatic, or off for personal memory";
inline constexpr std::string_view kNoAssistantSetting = "Choose at least one assistant setting to update";
inline std::string could_not_update_assistant(std::string_view e) {
    return with_cause("Could not update the Quorix assistant", e);
}
// For an update that was answered with a refusing status; the function above takes a cause
// instead.
inline std::string assistant_update_status(long status) {
    return "Quorix assistant update returned HTTP " + http::status_text(status);
}

// The personal assistant's memories.
inline constexpr std::string_view kInvalidMemoryId = "Personal memory id is invalid";
// Like the two below it, a kind word for the sentences about reading an answer, not a sentence by
// itself.
inline constexpr std::string_view kPersonalMemoryKind = "personal memory";
inline constexpr std::string_view kPersonalExportKind = "personal export";
inline constexpr std::string_view kWorkspaceCopyKind = "workspace memory copy";
inline std::string could_not_load_memories(std::string_view e) { return with_cause("Could not load personal memories", e); }
inline std::string could_not_forget_memory(std::string_view e) { return with_cause("Could not forget personal memory", e); }
inline std::string could_not_delete_memories(std::string_view e) {
    return with_cause("Could not delete personal memories", e);
}
// About the export as a whole; could_not_encode_export has the sentence for writing it out as
// text.
inline std::string could_not_export_memories(std::string_view e) {
    return with_cause("Could not export personal memories", e);
}
inline std::string could_not_prepare_copy(std::string_view e) { return with_cause("Could not prepare the workspace copy", e); }
inline std::string memory_list_status(long status) {
    return "Quorix personal memory returned HTTP " + http::status_text(status);
}
inline std::string forget_memory_status(long status) {
    return "Quorix forget memory returned HTTP " + http::status_text(status);
}
inline std::string delete_memories_status(long status) {
    return "Quorix delete memories returned HTTP " + http::status_text(status);
}
inline std::string export_status(long status) { return "Quorix personal export returned HTTP " + http::status_text(status); }
// The same pairing as elsewhere: could_not_prepare_copy carries a cause, this one the status.
inline std::string workspace_copy_status(long status) {
    return "Quorix workspace copy returned HTTP " + http::status_text(status);
}
inline std::string could_not_encode_export(std::string_view e) { return with_cause("Could not encode personal export", e); }
inline constexpr std::string_view kInvalidCopyCode = "Quorix returned an invalid workspace-copy code";
// The cause goes last, as in could_not_open_authorization_page, so the user still reads which page
// did not open.
inline std::string could_not_open_review_page(std::string_view e) {
    return with_cause("Could not open the workspace-copy review page", e);
}

}  // namespace quorix::auth::messages
