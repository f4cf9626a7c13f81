// How the desktop recognises a ready workspace runtime: the ready line on its standard output, and the
// redirect that its loopback session answer must carry.
//
// Both read text that the runtime prints or sends, so both are strict: the address must name this machine
// as 127.0.0.1 over plain http, and text that the URL parser accepts only by repairing it (backslashes,
// unusual IPv4 forms and the like) is refused rather than read the way the parser repairs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quorix::runtime {

// The prefix of the ready line; its single blank belongs to it.
inline constexpr std::string_view kReadyLinePrefix = "qelm web: ";

// The ready address of a line that begins with the prefix and whose first word (after any Unicode white
// space) is an absolute http URL on host 127.0.0.1 with at least one "token" pair in its query; the
// address is returned in its normalised form ("http://127.0.0.1:5/?token=t"). None for any other line.
std::optional<std::string> ready_url_from_line(std::string_view line);

// The redirect target of the runtime's session answer: only a 303 whose Location, resolved against the
// ready address, is the root of that same origin ("http://127.0.0.1:{port}/", no user, query or fragment).
std::optional<url::Url> authenticated_redirect(long status, const std::optional<std::string> &location,
                                               const url::Url &ready);

// A header value as the session check reads it: absent when it holds a byte outside the range from space
// to tilde other than the horizontal tab.
std::optional<std::string> visible_header_text(std::optional<std::string> value);

}  // namespace quorix::runtime
