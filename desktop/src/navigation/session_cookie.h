// The workspace runtime's session cookie, as the main window may carry it.
//
// The runtime answers its loopback session check with the cookie that authorizes its web interface. Before
// the shell installs it in the webviews' shared cookie store, the cookie must be exactly the runtime's own:
// named for this runtime's host and port (so a stale runtime's cookie is refused), HttpOnly, SameSite=Strict,
// for the whole site ("Path=/"), not Secure (the loopback origin is plain HTTP) and without a Domain, so
// that nothing but this one loopback origin ever receives it. SameSite is judged on the raw text: the part
// must read "SameSite=Strict" with no blank around "=". The cookie is then installed for the host 127.0.0.1
// with its other attributes (an expiry) kept.
#pragma once

#include "base/result.h"
#include "shell/cookies.h"
#include "url/url.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorix::navigation {

inline constexpr std::string_view kSessionCookiePrefix = "qelm-auth-";

// "qelm-auth-" followed by the unpadded URL-safe Base64 of the SHA-256 of "{host}:{port}".
std::string runtime_session_cookie_name(std::string_view host, std::uint16_t port);

// True when one part of the text between semicolons, blanks around it removed, is "SameSite=Strict" in any
// case.
bool has_strict_same_site_part(std::string_view set_cookie);

// The cookie to install for the runtime root `root` (a checked runtime root), or "Quorix returned an invalid
// local browser session" when the text is not one cookie, or "Quorix returned an unsafe local browser
// session" when it is not the runtime's session cookie. `now` dates a Max-Age.
Result<shell::Cookie> runtime_session_cookie(const url::Url &root, std::string_view set_cookie,
                                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace quorix::navigation
