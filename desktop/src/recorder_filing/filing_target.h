// Whether a saved workspace profile can take a transcript now, as the recorder page lists it, and the same
// test as a precondition of filing.
//
// A profile can file when its access token has not expired and its scopes hold "meetings:write" exactly
// (byte for byte, so "Meetings:write" does not count). For the list an unreadable expiry simply counts as
// expired; filing passes the expiry's own error on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "profiles/profiles.h"

namespace quorix::recorder_filing {

inline constexpr std::string_view kFilingScope = "meetings:write";

struct RecorderFilingTarget {
    std::string profile_id;
    std::string workspace_id;
    std::string workspace_label;
    std::string workspace_slug;
    std::string vertical;
    bool can_file = false;
    std::optional<std::string> unavailable_reason;  // none when can_file
};

RecorderFilingTarget target_from_profile(const profiles::DesktopProfile &profile,
                                         profiles::Instant at = profiles::now());

// Success, the expiry's error unchanged, "Reconnect this workspace before filing a transcript" (expired) or
// "Reconnect this workspace to approve transcript filing" (without the scope).
Status require_filing_profile(const profiles::DesktopProfile &profile, profiles::Instant at = profiles::now());

// {"profileId", "workspaceId", "workspaceLabel", "workspaceSlug", "vertical", "canFile", "unavailableReason"}
// in this order; the reason is written as null when there is none.
nlohmann::ordered_json to_json(const RecorderFilingTarget &target);

}  // namespace quorix::recorder_filing
