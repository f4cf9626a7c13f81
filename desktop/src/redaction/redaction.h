// Redaction of a child process's output line before the desktop copies it to its own standard error.
//
// Four kinds of text are replaced by "[REDACTED]", each in one left-to-right pass over the result of the
// pass before: the secrets the desktop handed to that child (all of them in one pass, longest first at each
// position, so one secret inside another cannot leave a part behind); then, prefix by prefix, the API-key
// prefixes with the run of key characters (ASCII letters, digits, "_", "-") after them; then the value of
// every "token=" up to a blank, "&" or ")". Matching is case-sensitive and ignores word boundaries; every
// byte not replaced is kept as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorix::redaction {

inline constexpr std::string_view kReplacement = "[REDACTED]";

// The key prefixes, in the order their passes run: the workspace service's live and test API keys (both
// begin with the access-token prefix) and another vendor's secret keys.
inline constexpr std::string_view kLiveKeyPrefix = "qrx_live_";
inline constexpr std::string_view kTestKeyPrefix = "qrx_test_";
inline constexpr std::string_view kVendorKeyPrefix = "sk-";

// `secrets` are the credentials the desktop gave this child; empty ones are ignored.
std::string redact_runtime_output(std::string_view line, std::span<const std::string> secrets);

}  // namespace quorix::redaction
