// The WHATWG readings the desktop's address checks rely on. Expected values were taken from node's URL (a
// WHATWG parser) when the rows were written; `repaired` is this module's own verdict.
#include <gtest/gtest.h>

#include "url/url.h"

namespace quorix::url {
namespace {

// One row of a parse table, shared by the absolute addresses in kAccepted and the relative ones in
// RelativeToBase. Rows are filled by position, so the order of the fields matters.
struct Accepted {
    // Printed with a failed check: the rows run in one loop, so the source line of a failure does
    // not tell which row it was.
    const char *name;
    std::string_view input;
    std::string_view href;
    bool repaired;
};

const Accepted kAccepted[] = {
    {"capitals and 443 dropped", "HTTPS://API.Quorix.AI:443/", "https://api.quorix.ai/", false},
    {"other port kept, empty path", "https://api.quorix.ai:8443", "https://api.quorix.ai:8443/", false},
    {"IPv6 compressed, lower case", "https://[2001:DB8:0:0:1:0:0:1]:443/", "https://[2001:db8::1:0:0:1]/", false},
    {"IPv6 with embedded IPv4", "https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/", false},
    {"international host", "https://B\u00fccher.example/", "https://xn--bcher-kva.example/", false},
    {"ready address", "http://127.0.0.1:8765/?token=abc", "http://127.0.0.1:8765/?token=abc", false},
    {"no path, empty token", "http://127.0.0.1:8765?token=", "http://127.0.0.1:8765/?token=", false},
    {"default port", "http://127.0.0.1:80/", "http://127.0.0.1/", false},
    {"port with zeros", "http://H:0080", "http://h/", false},
    {"empty port", "http://h:/", "http://h/", false},
    {"port zero", "https://h:0/", "https://h:0/", false},
    {"bare question mark", "https://h/?", "https://h/?", false},
    {"bare number sign", "https://h/#", "https://h/#", false},
    {"user name", "https://u@h/", "https://u@h/", false},
    {"user and password", "https://u:p@h:1/", "https://u:p@h:1/", false},
    {"empty credentials vanish", "https://:@h/", "https://h/", false},
    {"last at sign ends userinfo", "http://a@b:c@h/", "http://a%40b:c@h/", false},
    {"bootstrap address", "http://127.0.0.1:8765/favicon.svg?quorix-desktop-session-bootstrap=1",
     "http://127.0.0.1:8765/favicon.svg?quorix-desktop-session-bootstrap=1", false},
    {"own page scheme", "quorix://localhost/", "quorix://localhost/", false},
    {"opaque host keeps case", "QUORIX://LocalHost/a/../b?x#y", "quorix://LocalHost/b?x#y", false},
    {"non-special port kept", "quorix://h:80/", "quorix://h:80/", false},
    {"path without host", "quorix:/a//b", "quorix:/a//b", false},
    {"empty opaque path", "quorix:", "quorix:", false},
    {"opaque path", "mailto:Me@Example.com", "mailto:Me@Example.com", false},
    {"dot segments", "http://a/b/../c/./d/..", "http://a/c/", false},
    {"encoded dot segments", "http://h/%2e%2E/x/%2E", "http://h/x/", false},
    {"path encode set", "http://h/a b\"<>`{}|^%zz", "http://h/a%20b%22%3C%3E%60%7B%7D|^%zz", false},
    {"special query encode set", "http://h/?a b\"#'<>`{}", "http://h/?a%20b%22#'%3C%3E%60{}", false},
    {"non-special query keeps quote", "quorix://h/?'", "quorix://h/?'", false},
    {"fragment encode set", "http://h/#a b\"<>`#{}", "http://h/#a%20b%22%3C%3E%60#{}", false},
    {"non-ASCII everywhere", "http://h/\u00e9?\u00e9#\u00e9", "http://h/%C3%A9?%C3%A9#%C3%A9", false},

    {"space and line feed around", " http://127.0.0.1:1/?token=x\n", "http://127.0.0.1:1/?token=x", true},
    {"tab inside", "http://127.0.0.1:1/?tok\ten=x", "http://127.0.0.1:1/?token=x", true},
    {"backslash before the query", "http://127.0.0.1:1\\x?token=\\", "http://127.0.0.1:1/x?token=\\", true},
    {"backslashes for slashes", "http:\\\\127.0.0.1:1/", "http://127.0.0.1:1/", true},
    {"no slashes", "http:127.0.0.1:1/", "http://127.0.0.1:1/", true},
    {"three slashes", "http:///127.0.0.1:1/", "http://127.0.0.1:1/", true},
    {"IPv4 in two parts", "http://127.1:1/", "http://127.0.0.1:1/", true},
    {"IPv4 in hex", "http://0x7f.0.0.1:1/", "http://127.0.0.1:1/", true},
    {"IPv4 as one number", "http://2130706433:1/", "http://127.0.0.1:1/", true},
    {"IPv4 leading zero", "http://127.0.0.01:1/", "http://127.0.0.1:1/", true},
    {"IPv4 trailing dot", "http://127.0.0.1.:1/", "http://127.0.0.1:1/", true},
    {"IPv4 percent-encoded", "http://127.0.0.%31:1/", "http://127.0.0.1:1/", true},
    {"IPv4 full-width", "http://\uff11\uff12\uff17.\uff10.\uff10.\uff11:1/", "http://127.0.0.1:1/", true},
    {"domain percent-encoded", "http://EXAMPLE.%63om/", "http://example.com/", true},
};

// A failed ASSERT returns from this helper alone, so the caller's loop goes on and one bad row
// does not hide the rows after it.
void expect_accepted(const Accepted &c, const Result<Url> &url) {
    // Must come first, because the checks below read the value, which exists only after a
    // successful parse. The error text is evaluated only when the assertion fails.
    ASSERT_TRUE(url.ok()) << c.name << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.name;
    EXPECT_EQ(url->repaired, c.repaired) << c.name;
}

TEST(UrlParse, MatchesWhatwgAndMarksRepairs) {
    for (const auto &c : kAccepted) expect_accepted(c, parse(c.input));
}

// An input that must fail, with the message it must fail with. There is no name; the input itself
// labels a failure.
struct Refused {
    std::string_view input;
    // Compared as a whole, so rewording a parser message means changing the rows here too.
    std::string_view error;
};

TEST(UrlParse, RefusesWhatWhatwgRefuses) {
    // Near misses of accepted input: 99999 exceeds the highest port 65535, 256 does not fit an
    // IPv4 byte, and "example.1" is read as IPv4 because its last label is a number. A quorix
    // address is refused here for a user name or port with no host to belong to.
    const Refused cases[] = {
        {"", "relative URL without a base"},
        {"example.com", "relative URL without a base"},
        {"/x", "relative URL without a base"},
        {"http://", "empty host"},
        {"https://u@/", "empty host"},
        {"quorix://u@/", "empty host"},
        {"quorix://:80/", "empty host"},
        {"http://h:99999/", "invalid port number"},
        {"http://h:8a/", "invalid port number"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://example.1/", "invalid IPv4 address"},
        {"http://a b/", "invalid domain character"},
        {"http://exa%zzmple/", "invalid domain character"},
        {"https://xn--zz.de/", "invalid international domain name"},
        {"http://h/\xff", "invalid UTF-8"},
    };
    for (const auto &c : cases) {
        auto url = parse(c.input);
        // This ASSERT stands in the test body, so the first input wrongly accepted ends the test
        // and later rows are not tried. The href is read only in that case, when there is a value.
        ASSERT_FALSE(url.ok()) << c.input << " gave " << url->href();
        EXPECT_EQ(url.error(), c.error) << c.input;
    }
}

// The parts the checks compare: no port for a default one, a query or fragment present even when empty.
TEST(UrlParse, PartsAndOrigin) {
    auto api = parse("HTTPS://Api.Quorix.AI:443");
    ASSERT_TRUE(api.ok());
    EXPECT_EQ(api->scheme, "https");
    EXPECT_EQ(api->host, "api.quorix.ai");
    // 443 is the default for https, so the port is dropped even though it was written out;
    // port_or_default() supplies it again, while origin() leaves it out.
    EXPECT_EQ(api->port, std::nullopt);
    EXPECT_EQ(api->port_or_default(), 443);
    EXPECT_EQ(api->path, "/");
    EXPECT_EQ(api->query, std::nullopt);
    EXPECT_EQ(api->fragment, std::nullopt);
    EXPECT_EQ(api->origin(), "https://api.quorix.ai");

    // The "?" and "#" have nothing after them, which must give empty strings and not std::nullopt
    // as in the address above.
    auto ready = parse("http://127.0.0.1:8765?#");
    ASSERT_TRUE(ready.ok());
    EXPECT_EQ(ready->port, 8765);
    EXPECT_EQ(ready->query, "");
    EXPECT_EQ(ready->fragment, "");
    EXPECT_EQ(ready->origin(), "http://127.0.0.1:8765");

    auto credentials = parse("https://u:p@h/");
    ASSERT_TRUE(credentials.ok());
    EXPECT_EQ(credentials->username, "u");
    EXPECT_EQ(credentials->password, "p");

    auto page = parse("quorix://localhost/index.html");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->host, "localhost");
    // A host is present, yet a scheme outside the web's special ones has no origin to compare, so
    // code using origin() must handle the empty result.
    EXPECT_EQ(page->origin(), std::nullopt);
    EXPECT_FALSE(page->opaque_path());

    // No slash follows the colon, so the rest is one opaque path with no host, unlike the quorix
    // address above.
    auto opaque = parse("mailto:x");
    ASSERT_TRUE(opaque.ok());
    EXPECT_EQ(opaque->host, std::nullopt);
    EXPECT_TRUE(opaque->opaque_path());
}

// A redirect's Location read against the request address.
TEST(UrlParse, RelativeToBase) {
    auto base = parse("http://127.0.0.1:8765/a/b?token=abc");
    ASSERT_TRUE(base.ok());
    const Accepted cases[] = {
        {"root", "/", "http://127.0.0.1:8765/", false},
        {"empty keeps the query", "", "http://127.0.0.1:8765/a/b?token=abc", false},
        {"other authority", "//127.0.0.1:9/", "http://127.0.0.1:9/", false},
        {"merged path", "x/../y", "http://127.0.0.1:8765/a/y", false},
        {"dots stop at the root", "../../../y", "http://127.0.0.1:8765/y", false},
        {"query only", "?q", "http://127.0.0.1:8765/a/b?q", false},
        {"fragment only", "#f", "http://127.0.0.1:8765/a/b?token=abc#f", false},
        {"absolute", "https://h/", "https://h/", false},
        {"same scheme, one slash", "http:/x", "http://127.0.0.1:8765/x", true},
        {"same scheme, no slash", "http:x", "http://127.0.0.1:8765/a/x", true},
        {"backslashes", "\\\\evil/", "http://evil/", true},
        {"three slashes", "///evil/", "http://evil/", true},
        {"slash and backslash", "/\\evil", "http://evil/", true},
    };
    for (const auto &c : cases) expect_accepted(c, parse(c.input, *base));
    // Two slashes announce a new authority, so the base's host is not borrowed and the missing one
    // is an error.
    auto no_host = parse("//", *base);
    ASSERT_FALSE(no_host.ok());
    EXPECT_EQ(no_host.error(), "empty host");

    // An opaque path has no segments to merge with. A lone fragment can still be attached, keeping
    // path and query, but "x" has to fail.
    auto opaque = parse("mailto:x?y");
    ASSERT_TRUE(opaque.ok());
    auto fragment = parse("#f", *opaque);
    ASSERT_TRUE(fragment.ok());
    EXPECT_EQ(fragment->href(), "mailto:x?y#f");
    EXPECT_FALSE(parse("x", *opaque).ok());
}

TEST(FormUrlencoded, SerialisesBytesAndPairs) {
    EXPECT_EQ(form_urlencode("team a/b"), "team+a%2Fb");
    EXPECT_EQ(form_urlencode("Az09*-._~!'()\u00fc"), "Az09*-._%7E%21%27%28%29%C3%BC");
    // The vector type is spelled out to select the overload for pairs. The &, = and + inside the
    // first value are escaped, so they cannot be taken for separators or a space when read back.
    EXPECT_EQ(form_urlencode(std::vector<std::pair<std::string, std::string>>{{"a b/\u00fc*-._~", "x&y=z+"},
                                                                               {"switchAccount", "1"}}),
              "a+b%2F%C3%BC*-._%7E=x%26y%3Dz%2B&switchAccount=1");
}

TEST(FormUrlencoded, DecodesAQuery) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Piece by piece: "+" and %20 both give a space, the empty piece between "&&" yields no pair,
    // "=x" has an empty name, and "noeq" an empty value. The malformed %zz stays as written, while
    // %FF decodes to a byte that is not UTF-8 and becomes U+FFFD.
    EXPECT_EQ(form_decode("token=&a=b+c%20d&&=x&%zz&t%C3%A9=1&%FF=&noeq"),
              (Pairs{{"token", ""}, {"a", "b c d"}, {"", "x"}, {"%zz", ""}, {"t\u00e9", "1"}, {"\ufffd", ""},
                     {"noeq", ""}}));
    // Empty input gives no pairs at all, not one pair of empty strings.
    EXPECT_EQ(form_decode(""), Pairs{});
    // Names are decoded as well as values, %65 being "e", and a "%" at the very end with no digits
    // after it is kept.
    EXPECT_EQ(form_decode("tok%65n=v%"), (Pairs{{"token", "v%"}}));
}

}  // namespace
}  // namespace quorix::url
