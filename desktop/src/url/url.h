// URLs as the WHATWG URL Standard reads them, for the desktop's address checks.
//
// Every address the desktop checks (an API origin, a runtime's ready line and redirect, a page's navigation
// target, a verification link) is compared by its WHATWG parts: scheme and host lower-cased, an
// international host in its ASCII form, a scheme's default port counted as no port, an empty http(s) path
// read as "/", and a bare "?" or "#" still a query or fragment. `parse` gives those parts, already
// serialised, in a plain struct; `href` puts them back together.
//
// Most addresses come from a child process or a page. WHATWG accepts some text only by repairing it, and a
// check that looks at the repaired parts can then be led to a place the text does not show. `repaired` marks
// such input so that those checks can refuse it: C0 controls or spaces trimmed from the ends, tabs or line
// breaks removed, backslashes read as slashes, a special scheme followed by other than exactly "//", a
// percent-encoded host, and an IPv4 host not written as four plain decimal numbers ("127.1", "0x7f.0.0.1",
// "127.0.0.01", "127.0.0.1.", full-width digits). A caller that takes input from a trusted place (the
// environment) may ignore it.
//
// The splitting and the WHATWG steps are ours; Boost.URL reads IPv4 and IPv6 literals and percent-encoding,
// and libidn2 maps international names (UTS #46, non-transitional). libidn2 also applies the IDNA2008 rules,
// so it refuses a few names WHATWG would accept (symbols such as U+2603, a hyphen at a label's end):
// refusing is the safe side. "file:" URLs are not read at all; no caller has a use for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quorix::url {

struct Url {
    std::string scheme;                   // lower case, without the ":"
    std::string username;                 // percent-encoded; empty when none
    std::string password;                 // percent-encoded; empty when none
    std::optional<std::string> host;      // serialised: a lower-case ASCII name, dotted IPv4, "[v6]", or the
                                          // opaque host of a non-special scheme (case kept)
    std::optional<std::uint16_t> port;    // absent when not written or equal to the scheme's default
    std::string path;                     // serialised; at least "/" for a special scheme
    std::optional<std::string> query;     // without the "?"; "" for a bare "?"
    std::optional<std::string> fragment;  // without the "#"; "" for a bare "#"
    bool repaired = false;                // WHATWG accepted the input only by repairing it (see above)

    // http, https, ws, wss and ftp (the special schemes this module reads).
    bool special() const;
    // A path that is one opaque string ("mailto:x", "about:blank"), not a list of segments.
    bool opaque_path() const;
    // The port, or the scheme's default when none is written.
    std::optional<std::uint16_t> port_or_default() const;
    // The WHATWG serialisation.
    std::string href() const;
    // The ASCII serialisation of the origin ("https://host[:port]") for a special scheme; absent for an
    // opaque origin (every other scheme).
    std::optional<std::string> origin() const;
};

// Parses absolute URL text. The error is a short description of the fault ("empty host").
Result<Url> parse(std::string_view input);
// Parses URL text that may be relative, against `base` (a redirect's Location against the request URL).
Result<Url> parse(std::string_view input, const Url &base);

std::optional<std::uint16_t> default_port(std::string_view scheme);

// The application/x-www-form-urlencoded byte serialiser: ASCII letters, digits and "*-._" stay, a space
// becomes "+", every other byte becomes "%" and two upper-case hexadecimal digits.
std::string form_urlencode(std::string_view bytes);
// Name-value pairs joined as "name=value" with "&", each side serialised as above.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>> &pairs);
// A query read as form data: pairs split at "&" (empty ones skipped) and at the first "=", "+" read as a
// space, percent-escapes decoded (malformed ones kept as they are), invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace quorix::url
