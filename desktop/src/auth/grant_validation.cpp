/*
 * Decides whether a granted credential may become a stored record, and builds that record. Each of
 * the two validators goes from the credential itself (type, expiry, scopes) to the account data
 * the service holds for it, and fills the record only after its last check. The small helpers
 * above them keep no state and are shared where the rules agree. Because the first failure decides
 * the sentence, moving a check changes what the user reads when several fail.
 */
#include "auth/grant_validation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "access_token/access_token.h"
#include "auth/messages.h"
#include "auth/scopes.h"
#include "text/utf8.h"

namespace quorix::auth {

namespace {

using profiles::Instant;

// The maximums are inclusive: an email of 320 bytes passes and one of 321 is refused. Email and
// label are measured after trimming, the assistant name before it.
constexpr std::size_t kMaxEmailBytes = 320;
constexpr std::size_t kMaxLabelBytes = 300;
constexpr std::size_t kMaxAssistantNameBytes = 80;
constexpr std::size_t kMinLocaleBytes = 2;
constexpr std::size_t kMaxLocaleBytes = 32;
constexpr std::array<std::string_view, 2> kExperienceGroups = {"workspace", "operations"};
constexpr std::array<std::string_view, 4> kOnboardingStates = {"pending", "in_progress", "completed", "dismissed"};
constexpr std::array<std::string_view, 3> kMemoryCaptureModes = {"review", "automatic", "off"};

// A template, so that one linear search serves arrays, spans and vectors of either string type;
// the match is by exact bytes.
template <class List>
bool contains(const List &list, std::string_view item) {
    return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

// A bearer token of the service's form: the prefix and at least one byte after it.
bool is_bearer_of_service(std::string_view token_type, std::string_view token) {
    // The type is compared with its case, so "bearer" is refused. The size test is needed because
    // a token that is just the prefix also passes starts_with.
    return token_type == "Bearer" && token.starts_with(access_token::kPrefix) &&
           token.size() > access_token::kPrefix.size();
}

// The refusal of an expiry that does not parse (`invalid`) or does not lie strictly after now (`expired`);
// none for a current one.
std::optional<std::string> expiry_refusal(std::string_view text, Instant now, std::string_view invalid,
                                          std::string_view expired) {
    const std::optional<Instant> at = profiles::parse_rfc3339(text);
    if (!at) return std::string(invalid);
    if (*at <= now) return std::string(expired);
    return std::nullopt;
}

// Looks at the suffix alone, so any scope ending in ":write" counts, whatever stands before it.
// One such scope makes the whole credential a writing one.
bool grants_write(const std::vector<std::string> &scopes) {
    return std::any_of(scopes.begin(), scopes.end(), [](const std::string &s) { return s.ends_with(":write"); });
}

// True for an empty list, so a caller that needs at least one scope must test for that itself.
bool all_in(const std::vector<std::string> &scopes, std::span<const std::string_view> allowed) {
    return std::all_of(scopes.begin(), scopes.end(), [&](const std::string &s) { return contains(allowed, s); });
}

// Same test against the authority's own list. It asks for a subset: the authority may list scopes
// that were not granted.
bool all_in(const std::vector<std::string> &scopes, const std::vector<std::string> &allowed) {
    return std::all_of(scopes.begin(), scopes.end(), [&](const std::string &s) { return contains(allowed, s); });
}

}  // namespace

Result<profiles::DesktopProfile> validate_granted_profile(const GrantedProfileInput &in) {
    if (!is_bearer_of_service(in.token_type, in.token)) return fail(std::string(messages::kUnsupportedWorkspaceCredential));
    // The credential's expiry is judged before the refresh expiry, so when both have passed the
    // user reads about the credential.
    if (auto refused = expiry_refusal(in.expires_at, in.now, messages::kInvalidCredentialExpiry,
                                      messages::kExpiredWorkspaceCredential)) {
        return fail(std::move(*refused));
    }
    if (auto refused = expiry_refusal(in.refresh_expires_at, in.now, messages::kInvalidRefreshExpiry,
                                      messages::kExpiredRefreshGrant)) {
        return fail(std::move(*refused));
    }
    // Must stay apart from the next check, which an empty list would pass.
    if (in.scopes.empty()) return fail(std::string(messages::kNoWorkspaceCapability));
    if (!all_in(in.scopes, kWorkspaceScopes)) return fail(std::string(messages::kUnsupportedWorkspaceCapability));

    const AuthorityData &authority = in.authority;
    // The tests for empty texts matter because two empty ids would compare equal. The slug has no
    // counterpart to match here but must be present, as the profile id is built from it.
    const bool bound = !in.workspace.id.empty() && !in.workspace.slug.empty() && in.workspace.id == authority.id;
    // A credential without a write scope must be read-only in the workspace, and one with a write scope not.
    if (!bound || authority.read_only == grants_write(in.scopes)) {
        return fail(std::string(messages::kNotBoundToWorkspace));
    }
    if (!authority.principal) return fail(std::string(messages::kNoWorkspaceMember));
    const AuthorityPrincipal &principal = *authority.principal;
    // An empty user id is refused even if the principal's is empty too, for the same reason as the
    // workspace id above.
    if (in.user.id.empty() || in.user.id != principal.id) return fail(std::string(messages::kDifferentWorkspaceMember));
    // An email is optional for a workspace member: a blank one trims to empty and passes, while
    // any other needs an '@' and at most 320 bytes.
    const std::string_view email = text::trim_whitespace(principal.email);
    if (email.size() > kMaxEmailBytes || (!email.empty() && email.find('@') == std::string_view::npos)) {
        return fail(std::string(messages::kInvalidAccountEmail));
    }
    if (!all_in(in.scopes, authority.scopes)) return fail(std::string(messages::kAuthorityScopeMismatch));
    if (!authority.authorization.rbac_available) return fail(std::string(messages::kPermissionsUnavailable));
    const auto &groups = authority.profile.experience_groups;
    // Version 1 is the one catalog accepted. An empty group list passes, but a single unknown
    // group refuses the whole grant.
    if (authority.profile.catalog_version != 1 ||
        !std::all_of(groups.begin(), groups.end(), [](const std::string &g) { return contains(kExperienceGroups, g); })) {
        return fail(std::string(messages::kUnsupportedProfileProjection));
    }

    // From here on nothing can be refused. The record gets neither the token nor any refresh
    // token, so storing those is left to the caller.
    profiles::DesktopProfile p;
    p.id = profiles::profile_id(in.workspace.slug, in.user.id);
    p.workspace_id = in.workspace.id;
    p.workspace_slug = in.workspace.slug;
    p.workspace_label = authority.name;
    p.user_id = in.user.id;
    // The trimmed email is stored, whereas the label below is taken as the service sent it.
    p.user_email = std::string(email);
    p.user_label = principal.label;
    p.vertical = authority.vertical;
    p.role = principal.membership_role;
    // These are the granted scopes in their granted order, not the authority's list, which may be
    // longer.
    p.scopes = in.scopes;
    p.permission_keys = authority.authorization.permission_keys;
    p.permission_allow_all = authority.authorization.allow_all;
    p.entitlement_catalog_version = authority.profile.catalog_version;
    p.entitlement_keys = authority.profile.entitlement_keys;
    p.experience_groups = authority.profile.experience_groups;
    p.expires_at = in.expires_at;
    p.refresh_expires_at = in.refresh_expires_at;
    p.api_base = in.api_base;
    return p;
}

Result<profiles::DesktopIdentity> validate_granted_identity(const GrantedIdentityInput &in) {
    if (!is_bearer_of_service(in.token_type, in.token)) return fail(std::string(messages::kUnsupportedPersonalCredential));
    if (auto refused = expiry_refusal(in.expires_at, in.now, messages::kInvalidPersonalExpiry,
                                      messages::kExpiredPersonalCredential)) {
        return fail(std::move(*refused));
    }
    // Exactly the three personal scopes, each once, in any order.
    const bool exact_scopes = in.scopes.size() == kPersonalScopes.size() &&
                              std::all_of(kPersonalScopes.begin(), kPersonalScopes.end(),
                                          [&](std::string_view s) { return contains(in.scopes, s); });
    // The equal size rules out extras, and looking up each required scope rules out duplicates:
    // {a, a, b} has size 3 but lacks c.
    if (!exact_scopes) return fail(std::string(messages::kMissingPersonalCapabilities));

    const PersonalIdentityData &identity = in.account.identity;
    if (in.user.id.empty() || in.user.id != identity.id) return fail(std::string(messages::kDifferentAccount));
    const std::string_view email = text::trim_whitespace(identity.email);
    const std::string_view label = text::trim_whitespace(identity.label);
    // Stricter than for a workspace member: both email and label must be there once trimmed.
    if (email.empty() || email.size() > kMaxEmailBytes || email.find('@') == std::string_view::npos ||
        label.empty() || label.size() > kMaxLabelBytes) {
        return fail(std::string(messages::kInvalidAccountIdentity));
    }
    const PersonalAssistantData &assistant = in.account.assistant;
    // The name is trimmed only to see whether it is blank; its length counts the surrounding
    // spaces, so 78 letters and 3 spaces make 81 bytes and are refused. It is also stored
    // untrimmed.
    const bool settings_ok = !text::trim_whitespace(assistant.assistant_name).empty() &&
                             assistant.assistant_name.size() <= kMaxAssistantNameBytes &&
                             assistant.locale.size() >= kMinLocaleBytes && assistant.locale.size() <= kMaxLocaleBytes &&
                             contains(kOnboardingStates, assistant.onboarding_state) &&
                             contains(kMemoryCaptureModes, assistant.memory_capture_mode);
    if (!settings_ok) return fail(std::string(messages::kInvalidAssistantSettings));

    profiles::DesktopIdentity i;
    i.user_id = identity.id;
    i.user_email = std::string(email);
    i.user_label = std::string(label);
    i.assistant_name = assistant.assistant_name;
    // The preferred name passes through without a check, and stays empty when the service sent
    // none.
    i.preferred_name = assistant.preferred_name;
    i.locale = assistant.locale;
    i.enabled = assistant.enabled;
    i.memory_enabled = assistant.memory_enabled;
    i.memory_capture_mode = assistant.memory_capture_mode;
    i.memory_paused = assistant.memory_paused;
    i.onboarding_state = assistant.onboarding_state;
    i.memory_count = assistant.memory_count;
    i.expires_at = in.expires_at;
    i.api_base = in.api_base;
    return i;
}

}  // namespace quorix::auth
