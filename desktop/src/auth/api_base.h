// The API origin of the workspace service, and the check every saved origin passes before a token is sent to
// it.
//
// QUORIX_API_BASE is read by the WHATWG URL rules and must be a bare HTTPS origin: no user name or password,
// no path but the single "/" a parser gives an origin, no query or fragment (not even a bare "?" or "#"). The
// result is the origin's ASCII serialisation: lower case, an international host in its ASCII form, the default
// port dropped, no trailing slash; request URLs are that origin followed directly by a path.
//
// A saved origin (a profile's or identity's apiBase, from a file that can be altered) must pass the same checks
// and equal its own serialisation, so that no token is ever sent over plain HTTP or to an address that only
// reads as the one saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::auth {

// The built-in origin used when QUORIX_API_BASE is unset or not valid UTF-8.
std::string_view default_api_base();

// The origin a QUORIX_API_BASE value names, or one of its two sentences.
Result<std::string> api_base_from(std::string_view value);
// The same for the variable's state: none (unset) or a value that is not valid UTF-8 gives the default.
Result<std::string> api_base_from_environment(std::optional<std::string_view> value);

// Success when `saved` may carry a token: an HTTPS origin in its own serialisation. Otherwise the cause to put
// after a call's own "Could not …" sentence.
Status check_saved_api_base(std::string_view saved);

}  // namespace quorix::auth
