// The runtime's ready line and session redirect, as tables: what is taken, what is refused, and the
// normalised address or target that comes out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/readiness.h"

namespace quorix::runtime {
namespace {

TEST(ReadyLine, TakesOnlyPlainHttpOnLoopbackWithToken) {
    struct Case {
        const char *name;
        std::string line;
        // Holds the normalised URL, or nothing when the line has to be refused.
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"words after the address ignored", "qelm web: http://127.0.0.1:5173/?token=abc and more",
         "http://127.0.0.1:5173/?token=abc"},
        {"empty token, root path added", "qelm web: http://127.0.0.1:5173?token=", "http://127.0.0.1:5173/?token="},
        {"leading white space skipped", "qelm web: \t  http://127.0.0.1:1/?token=t", "http://127.0.0.1:1/?token=t"},
        {"no-break space ends the word", "qelm web: http://127.0.0.1:1/?token=t\xC2\xA0x", "http://127.0.0.1:1/?token=t"},
        {"token among other pairs", "qelm web: http://127.0.0.1:1/?a=1&token=x", "http://127.0.0.1:1/?a=1&token=x"},
        {"token name percent-encoded", "qelm web: http://127.0.0.1:1/?%74oken=x", "http://127.0.0.1:1/?%74oken=x"},
        {"capitals normalised, port not examined", "qelm web: HTTP://127.0.0.1:80/?token=t", "http://127.0.0.1/?token=t"},
        {"localhost", "qelm web: http://localhost:1/?token=t", std::nullopt},
        {"another loopback address", "qelm web: http://127.0.0.2:1/?token=t", std::nullopt},
        {"https", "qelm web: https://127.0.0.1:1/?token=t", std::nullopt},
        {"no token", "qelm web: http://127.0.0.1:1/", std::nullopt},
        {"token name differs", "qelm web: http://127.0.0.1:1/?Token=t&tokens=u", std::nullopt},
        {"token only in the fragment", "qelm web: http://127.0.0.1:1/#token=t", std::nullopt},
        {"short IPv4 form", "qelm web: http://127.1:1/?token=t", std::nullopt},
        {"backslashes", "qelm web: http:\\\\127.0.0.1:1\\?token=t", std::nullopt},
        {"prefix without its blank", "qelm web:http://127.0.0.1:1/?token=t", std::nullopt},
        {"blank before the prefix", " qelm web: http://127.0.0.1:1/?token=t", std::nullopt},
        {"prefix in other case", "QELM web: http://127.0.0.1:1/?token=t", std::nullopt},
        {"no word", "qelm web:  \t", std::nullopt},
        {"not a URL", "qelm web: listening", std::nullopt},
        {"other output", "listening on http://127.0.0.1:1/?token=t", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(ready_url_from_line(c.line), c.address) << c.name;
}

// The Location is resolved against the ready URL, and the result must be that origin's bare root:
// no user, query or fragment. Only status 303 is considered, so a 302 to the same place is
// refused.
TEST(SessionRedirect, AcceptsOnlyTheRootOfTheSameOrigin) {
    struct Case {
        const char *name;
        std::string ready;
        long status;
        std::optional<std::string> location;
        std::optional<std::string> target;
    };
    const std::string ready = "http://127.0.0.1:5173/?token=abc";
    // An empty Location resolves to the base with its query, here ?token=abc, and is refused for
    // that. A lone "?" replaces the query with an empty one, which still counts as having a query.
    // For http a standard parser reads a backslash as a slash, yet that row must be refused too.
    const Case cases[] = {
        {"relative root", ready, 303, "/", "http://127.0.0.1:5173/"},
        {"absolute root", ready, 303, "http://127.0.0.1:5173/", "http://127.0.0.1:5173/"},
        {"scheme-relative root", ready, 303, "//127.0.0.1:5173", "http://127.0.0.1:5173/"},
        {"default port on both sides", "http://127.0.0.1/?token=t", 303, "http://127.0.0.1:80/", "http://127.0.0.1/"},
        {"302", ready, 302, "/", std::nullopt},
        {"200", ready, 200, std::nullopt, std::nullopt},
        {"no Location", ready, 303, std::nullopt, std::nullopt},
        {"empty Location keeps the query", ready, 303, "", std::nullopt},
        {"another path", ready, 303, "/x", std::nullopt},
        {"a query", ready, 303, "/?a", std::nullopt},
        {"a bare query", ready, 303, "?", std::nullopt},
        {"a fragment", ready, 303, "/#f", std::nullopt},
        {"another port", ready, 303, "http://127.0.0.1:1/", std::nullopt},
        {"localhost", ready, 303, "http://localhost:5173/", std::nullopt},
        {"https", ready, 303, "https://127.0.0.1:5173/", std::nullopt},
        {"user name", ready, 303, "http://u@127.0.0.1:5173/", std::nullopt},
        {"user and password", ready, 303, "http://u:p@127.0.0.1:5173/", std::nullopt},
        {"backslash", ready, 303, "\\", std::nullopt},
    };
    for (const auto &c : cases) {
        // The ready text becomes the base for resolving; the assertion has to precede the
        // dereference below.
        const auto base = url::parse(c.ready);
        ASSERT_TRUE(base) << c.name;
        const auto target = authenticated_redirect(c.status, c.location, *base);
        // Targets are compared as text, so a missing slash or a leftover default port would show.
        EXPECT_EQ(target ? std::optional<std::string>(target->href()) : std::nullopt, c.target) << c.name;
    }
}

// A missing header and an empty one must stay distinct: the first gives no text, the second an
// empty text. One byte outside tab, blank and visible ASCII refuses the whole value instead of
// being stripped.
TEST(SessionHeaders, OnlyVisibleAsciiAndTabs) {
    struct Case {
        const char *name;
        std::optional<std::string> value;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", "", ""},
        {"attributes with a tab", "a=b;\tPath=/", "a=b;\tPath=/"},
        {"tilde and space", "~ x", "~ x"},
        {"non-ASCII byte", "a=\xC3\xA9", std::nullopt},
        {"delete", "a\x7F", std::nullopt},
        {"control", "a\x01", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(visible_header_text(c.value), c.text) << c.name;
}

}  // namespace
}  // namespace quorix::runtime
