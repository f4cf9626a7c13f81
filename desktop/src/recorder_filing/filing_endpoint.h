// Where a profile's transcripts are posted: the meetings path on the profile's saved API address.
//
// The saved address is read by the WHATWG URL rules. Only an https address with a host and without a user
// name or password may receive the bearer token; its path is replaced (not extended) by the meetings path and
// its query and fragment are dropped, so scheme, host and port are all that is kept of it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::recorder_filing {

inline constexpr std::string_view kMeetingsPath = "/api/v1/veska/meetings";

// The absolute URL to post to, or "The workspace API address is invalid: {e}" / "Workspace filing requires a
// secure Quorix API address".
Result<std::string> filing_endpoint(std::string_view api_base);

}  // namespace quorix::recorder_filing
