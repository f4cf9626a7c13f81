// The steps the URL parser shares between its files: the WHATWG percent-encode sets and host parsing.
#pragma once

#include <string>
#include <string_view>

#include <boost/url/grammar/lut_chars.hpp>

#include "base/result.h"

namespace quorix::url::detail {

using boost::urls::grammar::lut_chars;

// The printable ASCII characters a set leaves as they are; controls, DEL and every byte above 0x7F are
// always percent-encoded, and "%" never is.
constexpr lut_chars kPrintable([](char c) { return c > 0x20 && c < 0x7F; });

constexpr lut_chars kKeepC0 = kPrintable + ' ';
constexpr lut_chars kKeepFragment = kPrintable - "\"<>`";
constexpr lut_chars kKeepQuery = kPrintable - "\"#<>";
constexpr lut_chars kKeepSpecialQuery = kKeepQuery - '\'';
constexpr lut_chars kKeepPath = kKeepQuery - "?`{}";
constexpr lut_chars kKeepUserinfo = kKeepPath - "/:;=@[\\]^|";

// Percent-encodes every byte of `text` that `keep` does not hold, with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, const lut_chars &keep);

// The WHATWG host parser for the text between the authority's "@" and its port. `special` selects domain
// handling (percent-decoding, IDNA, IPv4) over the opaque host of other schemes. Sets `repaired` when the
// host was only accepted by a repair (see url.h).
Result<std::string> parse_host(std::string_view text, bool special, bool &repaired);

}  // namespace quorix::url::detail
