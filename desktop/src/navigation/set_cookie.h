// Reading one Set-Cookie header value: the name-value pair, then attributes separated by semicolons.
//
// The workspace runtime's session cookie arrives as the text of its Set-Cookie header, and the hand-off
// checks it attribute by attribute before installing it, so the reader keeps every attribute as written
// (names in their own case, values trimmed, repeats in order) instead of deciding what a browser would
// keep. It is strict about the pair: the name must be an HTTP token and the value cookie octets, plain or in
// double quotes; control characters anywhere refuse the whole text.
//
// Expiry dates are read with the cookie date algorithm browsers use (RFC 6265, section 5.1.1), which accepts
// the usual spellings of an HTTP date and ignores what it cannot read.
#pragma once

#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::navigation {

struct CookieAttribute {
    std::string name;                  // as written
    std::optional<std::string> value;  // after "=", trimmed; none without "="
};

struct SetCookie {
    std::string name;
    std::string value;  // as written, quotes included
    std::vector<CookieAttribute> attributes;

    // The attributes named `name` (compared without regard to ASCII case), in order.
    std::vector<const CookieAttribute *> find(std::string_view name) const;
    bool has(std::string_view name) const { return !find(name).empty(); }
};

// The error is a short description of the fault ("no name-value pair").
Result<SetCookie> parse_set_cookie(std::string_view text);

// A cookie date ("Wed, 21 Oct 2026 07:28:00 GMT" and the older spellings); none when it is not one.
std::optional<std::chrono::system_clock::time_point> parse_cookie_date(std::string_view text);

// When the cookie expires as its Max-Age (which wins) or Expires attributes say; none for a session cookie
// or attributes that cannot be read. A Max-Age of 0 or less is the Unix epoch: already past.
std::optional<std::chrono::system_clock::time_point> cookie_expiry(const SetCookie &cookie,
                                                                  std::chrono::system_clock::time_point now);

}  // namespace quorix::navigation
