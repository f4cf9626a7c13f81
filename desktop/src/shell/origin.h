// The application's own page origin: where the shell serves its embedded pages.
//
// Pages live under the custom scheme `quorix` with the host `localhost` (quorix://localhost/index.html).
// The plain-HTTP form with the internal page host `quorix.localhost` is the second accepted spelling of the
// same origin for the page guards; WebKitGTK cannot serve it, so the shell itself never shows a page there.
#pragma once

#include <string>
#include <string_view>

namespace quorix::shell {

inline constexpr std::string_view kPageScheme = "quorix";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kInternalPageHost = "quorix.localhost";

// "quorix://localhost/" followed by path (a leading "/" is not doubled).
std::string page_url(std::string_view path);

// True exactly for an address on the custom-scheme own origin: "quorix://localhost" followed by "/" or the
// end. Addresses as WebKit reports them are normalised, so any port, user name or other host fails.
bool is_own_page_url(std::string_view url);

}  // namespace quorix::shell
