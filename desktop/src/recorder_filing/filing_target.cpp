/*
 * Applies one test, a current credential plus the filing scope, in two forms: a flag with a hint
 * for the list, and an error that stops a filing. Both look at the credential first, so a profile
 * lacking both is told about its access before its scope. The instant is a parameter, which lets a
 * caller judge several profiles against the same moment.
 */
#include "recorder_filing/filing_target.h"

#include <algorithm>

#include "recorder_filing/messages.h"

namespace quorix::recorder_filing {

namespace {

bool has_filing_scope(const profiles::DesktopProfile &profile) {
    return std::find(profile.scopes.begin(), profile.scopes.end(), kFilingScope) != profile.scopes.end();
}

}  // namespace

RecorderFilingTarget target_from_profile(const profiles::DesktopProfile &profile, profiles::Instant at) {
    const auto current = profile.credential_is_current(at);
    // The value is read only after ok(), and a failed check becomes plain false here.
    const bool is_current = current.ok() && current.value();
    const bool scoped = has_filing_scope(profile);
    RecorderFilingTarget target{
        .profile_id = profile.id,
        .workspace_id = profile.workspace_id,
        .workspace_label = profile.workspace_label,
        .workspace_slug = profile.workspace_slug,
        .vertical = profile.vertical,
        .can_file = is_current && scoped,
        .unavailable_reason = std::nullopt,
    };
    // Uses the same two conditions as can_file, so a reason is present exactly when can_file is
    // false.
    if (!is_current)
        target.unavailable_reason = std::string(messages::kTargetExpired);
    else if (!scoped)
        target.unavailable_reason = std::string(messages::kTargetUnscoped);
    return target;
}

Status require_filing_profile(const profiles::DesktopProfile &profile, profiles::Instant at) {
    const auto current = profile.credential_is_current(at);
    // Unlike the list, this keeps a check that failed apart from one that answered no.
    if (!current) return fail(current.error());
    if (!current.value()) return fail(std::string(messages::kReconnectBeforeFiling));
    if (!has_filing_scope(profile)) return fail(std::string(messages::kReconnectToApprove));
    return {};
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json to_json(const RecorderFilingTarget &target) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["profileId"] = target.profile_id;
    out["workspaceId"] = target.workspace_id;
    out["workspaceLabel"] = target.workspace_label;
    out["workspaceSlug"] = target.workspace_slug;
    out["vertical"] = target.vertical;
    out["canFile"] = target.can_file;
    out["unavailableReason"] = target.unavailable_reason ? nlohmann::ordered_json(*target.unavailable_reason)
                                                         : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace quorix::recorder_filing
