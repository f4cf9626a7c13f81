// The access-token prefix: every access token the workspace service issues begins with these four
// characters. The account side requires it of a granted token, the runtime's credentials file of the
// workspace token it stores, and output redaction builds the service's API-key prefixes on it. One setting of
// the system, so it lives here alone.
#pragma once

#include <string_view>

namespace quorix::access_token {

inline constexpr std::string_view kPrefix = "qrx_";

}  // namespace quorix::access_token
