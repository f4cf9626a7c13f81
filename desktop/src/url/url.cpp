// The WHATWG basic URL parser for the schemes the desktop meets, without its state-override entry points.
//
// The parser works on whole parts rather than one code point at a time: it trims and cleans the text, finds
// the scheme, then cuts the authority at the first "/", "?" or "#" and the rest at the first "?" and "#",
// which is where the Standard's state machine ends each part too.
#include "url/url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "text/utf8.h"
#include "url/detail.h"

namespace quorix::url {
namespace {

using Segments = std::vector<std::string>;

// A row here does two jobs: default_port reads the port, and Url::special() is true just for the
// names listed. Adding a scheme therefore also changes how its slashes, empty path, query encoding
// and origin are treated.
struct SpecialScheme {
    std::string_view name;
    std::uint16_t port;
};
constexpr std::array<SpecialScheme, 5> kSpecialSchemes{{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kEmptyHost = "empty host";

// Touches ASCII letters alone, so the bytes of multi-byte UTF-8 characters pass through unchanged
// whatever the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The position of the ":" that ends a scheme at the start of `text`, or npos when it has none.
std::size_t scheme_end(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::string_view::npos;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        // The first character that cannot belong to a scheme ends the search, so the colon in
        // "a/b:c" is not taken for a scheme's. "localhost:80" does match, with "localhost" as its
        // scheme.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
    }
    return std::string_view::npos;
}

std::size_t leading_slashes(std::string_view text) {
    const std::size_t n = text.find_first_not_of('/');
    return n == std::string_view::npos ? text.size() : n;
}

// Special schemes read "\" as "/" up to where the query or fragment begins.
void mend_backslashes(std::string &text, bool &repaired) {
    // With neither mark present find_first_of gives npos, and min turns that into the whole text.
    // A backslash inside a query or fragment is data and stays.
    const std::size_t end = std::min(text.find_first_of("?#"), text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\\') {
            text[i] = '/';
            repaired = true;
        }
    }
}

struct Tail {
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Tail split_tail(std::string_view text) {
    Tail tail;
    // The "#" has to be cut first, since a "?" after it belongs to the fragment: "a#b?c" has path
    // "a", fragment "b?c" and no query. A mark with nothing behind it yields a present but empty
    // part.
    const std::size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        tail.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    const std::size_t question = text.find('?');
    if (question != std::string_view::npos) {
        tail.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    tail.path = text;
    return tail;
}

// The percent-encoded spellings count as dots too, in either case of the "e". Otherwise "%2E%2E"
// would stay in the path as an ordinary name.
bool is_single_dot(std::string_view segment) { return segment == "." || lowered(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
    const std::string s = lowered(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// The path state over "a/b/c" (the leading "/" already taken): dot segments are applied as they come, and a
// final "." or ".." leaves the path ending in "/".
void append_segments(Segments &path, std::string_view text) {
    // For "a/../b/." the list goes from "a" to empty to "b", and the final "." adds an empty
    // segment, which joined writes as "/b/". A ".." on an empty list removes nothing, so a path
    // cannot climb above its root.
    for (;;) {
        const std::size_t slash = text.find('/');
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = text.substr(0, slash);
        if (is_double_dot(segment)) {
            if (!path.empty()) path.pop_back();
            if (last) path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) path.emplace_back();
        } else {
            path.push_back(detail::percent_encode(segment, detail::kKeepPath));
        }
        if (last) return;
        text.remove_prefix(slash + 1);
    }
}

// An empty list gives an empty string, while a list holding one empty segment gives "/".
// parse_authority relies on this difference between special and other schemes.
std::string joined(const Segments &path) {
    std::string out;
    for (const auto &segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

// The segments of a serialised list path ("/a/b" gives "a" and "b").
Segments segments_of(std::string_view path) {
    Segments out;
    if (path.empty()) return out;
    for (;;) {
        // The path must start with "/", because this drops the first character unchecked. A
        // trailing slash survives as an empty last segment: "/a/" gives "a" and "".
        path.remove_prefix(1);
        const std::size_t slash = path.find('/');
        out.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        path.remove_prefix(slash);
    }
}

// The scheme must be set before this call, since it selects the query's encoding. A part missing
// from the tail leaves the field alone, which lets parse_relative put the base's query in place
// first.
void set_query_and_fragment(Url &url, const Tail &tail) {
    if (tail.query)
        url.query = detail::percent_encode(*tail.query, url.special() ? detail::kKeepSpecialQuery : detail::kKeepQuery);
    if (tail.fragment) url.fragment = detail::percent_encode(*tail.fragment, detail::kKeepFragment);
}

// `text` starts right after the "//" (and, for special schemes, after every further slash).
Status parse_authority(Url &url, std::string_view text) {
    const std::size_t end = std::min(text.find_first_of("/?#"), text.size());
    const std::string_view authority = text.substr(0, end);
    std::string_view host_and_port = authority;
    // The last "@" ends the user information, so in "a@b@host" the host is "host" and the rest is
    // the user name. Within it the first colon splits, so "u:p:q" has the password "p:q".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const std::size_t colon = userinfo.find(':');
        url.username = detail::percent_encode(userinfo.substr(0, colon), detail::kKeepUserinfo);
        if (colon != std::string_view::npos)
            url.password = detail::percent_encode(userinfo.substr(colon + 1), detail::kKeepUserinfo);
        host_and_port = authority.substr(at + 1);
        if (host_and_port.empty()) return fail(std::string(kEmptyHost));
    }

    // Colons inside brackets belong to an IPv6 literal. In "[::1]:8080" those at 1 and 2 are
    // skipped and the one at 5 starts the port.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_and_port.size() && colon == std::string_view::npos; ++i) {
        if (host_and_port[i] == '[') in_brackets = true;
        else if (host_and_port[i] == ']') in_brackets = false;
        else if (host_and_port[i] == ':' && !in_brackets) colon = i;
    }
    const std::string_view host_text = host_and_port.substr(0, colon);
    // A port with no host before it fails here for non-special schemes as well; an authority that
    // is empty altogether is left to parse_host.
    if (colon != std::string_view::npos && host_text.empty()) return fail(std::string(kEmptyHost));
    auto host = detail::parse_host(host_text, url.special(), url.repaired);
    if (!host) return fail(std::move(host.error()));
    url.host = std::move(*host);

    if (colon != std::string_view::npos) {
        const std::string_view digits = host_and_port.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return fail(std::string(kInvalidPort));
            // Capping at 70000 keeps a long digit run from overflowing: the next step reaches at
            // most 700009, and the value then stays above 65535 and is refused below. Leading
            // zeros do no harm, so "00080" is 80.
            port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(c - '0'), 70000);
        }
        if (port > 65535) return fail(std::string(kInvalidPort));
        // A colon with no digits after it counts as no port. The default is dropped here, which
        // lets later comparisons and href treat "http" with and without ":80" alike.
        if (!digits.empty() && port != default_port(url.scheme)) url.port = static_cast<std::uint16_t>(port);
    }

    const Tail tail = split_tail(text.substr(end));
    Segments path;
    // The authority ended at "/", "?" or "#", so a path that is not empty starts with "/", which
    // is taken off. An empty path still goes through append_segments for a special scheme, gaining
    // one empty segment and so becoming "/"; for other schemes it stays empty.
    if (url.special())
        append_segments(path, tail.path.empty() ? tail.path : tail.path.substr(1));
    else if (!tail.path.empty())
        append_segments(path, tail.path.substr(1));
    url.path = joined(path);
    set_query_and_fragment(url, tail);
    return {};
}

// A reference without a scheme (or, for a special scheme equal to the base's, without "//") against `base`.
Result<Url> parse_relative(Url url, std::string text, const Url &base) {
    if (base.opaque_path()) {
        if (text.empty() || text.front() != '#') return fail(std::string(kOpaqueBase));
        // The flag describes the text just read, not the base, so it is saved before the base
        // overwrites the whole struct.
        const bool repaired = url.repaired;
        url = base;
        url.repaired = repaired;
        url.fragment = detail::percent_encode(std::string_view(text).substr(1), detail::kKeepFragment);
        return url;
    }
    // special() looks at the scheme, so the base's scheme must be in place before the backslash
    // and slash handling below.
    url.scheme = base.scheme;
    if (url.special()) mend_backslashes(text, url.repaired);
    if (text.rfind("//", 0) == 0) {
        // A special scheme skips the whole run of slashes, so "///host" counts 3 and still names
        // "host", but is marked repaired. For other schemes a third slash already begins the path.
        const std::size_t slashes = url.special() ? leading_slashes(text) : 2;
        if (slashes != 2) url.repaired = true;
        if (auto status = parse_authority(url, std::string_view(text).substr(slashes)); !status)
            return fail(status.error());
        return url;
    }

    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
    const Tail tail = split_tail(text);
    // Without a path the base's path stays, and its query too unless the text brings one: "?x"
    // replaces the query, "#f" keeps it. The base's fragment is not carried over in either case.
    if (tail.path.empty()) {
        url.path = base.path;
        if (!tail.query) url.query = base.query;
    } else {
        Segments path;
        if (tail.path.front() == '/') {
            append_segments(path, tail.path.substr(1));
        } else {
            path = segments_of(base.path);
            // The base's last segment is the part a relative path replaces: "c" against "/a/b"
            // gives "/a/c", and against "/a/" the empty last segment goes, giving "/a/c" again.
            if (!path.empty()) path.pop_back();
            append_segments(path, tail.path);
        }
        url.path = joined(path);
    }
    set_query_and_fragment(url, tail);
    return url;
}

Result<Url> parse_text(std::string_view input, const Url *base) {
    if (!text::is_valid_utf8(input)) return fail("invalid UTF-8");
    Url url;
    std::size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    url.repaired = begin != 0 || end != input.size();
    std::string text;
    // Tabs and line breaks go before the scheme is looked for, so a scheme split across two lines
    // is still recognised. The later steps see the cleaned text alone.
    for (char c : input.substr(begin, end - begin)) {
        if (c == '\t' || c == '\n' || c == '\r') url.repaired = true;
        else text += c;
    }

    const std::size_t colon = scheme_end(text);
    if (colon == std::string::npos) {
        if (base == nullptr) return fail(std::string(kNoBase));
        return parse_relative(std::move(url), std::move(text), *base);
    }
    url.scheme = lowered(std::string_view(text).substr(0, colon));
    std::string rest = text.substr(colon + 1);
    if (url.scheme == "file") return fail("file URLs are not supported");

    if (url.special()) {
        mend_backslashes(rest, url.repaired);
        const std::size_t slashes = leading_slashes(rest);
        // "http:page" is relative only to a base that is also http. With no base, or one of
        // another scheme, the same text falls through and "page" is read as the host.
        if (base != nullptr && base->scheme == url.scheme && slashes < 2) {
            url.repaired = true;
            return parse_relative(std::move(url), std::move(rest), *base);
        }
        if (slashes != 2) url.repaired = true;
        if (auto status = parse_authority(url, std::string_view(rest).substr(slashes)); !status)
            return fail(status.error());
        return url;
    }
    if (rest.rfind("//", 0) == 0) {
        if (auto status = parse_authority(url, std::string_view(rest).substr(2)); !status)
            return fail(status.error());
        return url;
    }
    const Tail tail = split_tail(rest);
    // With no authority, a leading "/" makes the path a list in which dot segments are resolved.
    // Anything else, such as the "x" of "mailto:x", is kept as one string and its dots are left
    // alone.
    if (!tail.path.empty() && tail.path.front() == '/') {
        Segments path;
        append_segments(path, tail.path.substr(1));
        url.path = joined(path);
    } else {
        url.path = detail::percent_encode(tail.path, detail::kKeepC0);
    }
    set_query_and_fragment(url, tail);
    return url;
}

}  // namespace

bool Url::special() const { return default_port(scheme).has_value(); }

bool Url::opaque_path() const { return !host && (path.empty() || path.front() != '/'); }

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name still needs the "@", and is written as ":pw@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
        out += "/.";  // keeps an empty first segment from reading as an authority
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<std::string> Url::origin() const {
    if (!special() || !host) return std::nullopt;
    std::string out = scheme + "://" + *host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

Result<Url> parse(std::string_view input) { return parse_text(input, nullptr); }

Result<Url> parse(std::string_view input, const Url &base) { return parse_text(input, &base); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    // The match is exact, so the name must already be lower case; "HTTP" finds no port.
    for (const auto &special : kSpecialSchemes)
        if (special.name == scheme) return special.port;
    return std::nullopt;
}

}  // namespace quorix::url
