// The hand-off's pure rules as tables: the runtime's address shapes, the session cookie rule, cookie dates,
// and the hand-off's early failures with a cookie store double (no window is reached before the navigation).
#include "config/operations_console.h"
#include "navigation/guard.h"
#include "navigation/handoff.h"
#include "navigation/session_cookie.h"
#include "navigation/set_cookie.h"
#include "shell/origin.h"
#include "temp_dir.h"
#include "url/navigation_targets.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace quorix::navigation {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The three texts split refusals by stage: kUnsafeDestination for an address of the wrong shape,
// kInvalidSession for cookie text that cannot be read as a cookie, and kUnsafeSession for a cookie
// that reads well but breaks a rule on its name, value or attributes. The tests compare them word
// for word.
constexpr const char *kUnsafeDestination = "Quorix returned an unsafe local browser destination";
constexpr const char *kUnsafeSession = "Quorix returned an unsafe local browser session";
constexpr const char *kInvalidSession = "Quorix returned an invalid local browser session";
// Tied to kName and kRoot below: the name is a digest over this port and the root spells it out,
// so a change here needs both of the others changed as well.
constexpr std::uint16_t kPort = 8080;
// printf '127.0.0.1:8080' | openssl dgst -sha256 -binary | basenc --base64url, without the "=".
const std::string kName = "qelm-auth-tnj6d93kQvawui-joPSvI431eQZmv7JBRAXy78AcksY";
const std::string kRoot = "http://127.0.0.1:8080/";

// value() is taken without a check because kRoot is a fixed address that parses; the table tests
// call url::parse themselves and check its result.
url::Url root() { return url::parse(kRoot).value(); }

TEST(RuntimeSessionCookie, NameIsTheDigestOfHostAndPort) {
    EXPECT_EQ(runtime_session_cookie_name("127.0.0.1", kPort), kName);
    // The prefix "qelm-auth-" has 10 characters. A SHA-256 digest is 32 bytes, or 256 bits, and
    // base64url packs 6 bits into a character, so without padding it takes 43.
    EXPECT_EQ(runtime_session_cookie_name("127.0.0.1", kPort).size(), 10u + 43u);
}

// One row of the cookie table: name labels the row in failure messages, text is what the runtime
// would send, and error is the exact refusal expected.
struct CookieCase {
    const char *name;
    std::string text;
    const char *error;  // nullptr: accepted
};

TEST(RuntimeSessionCookie, OnlyTheRuntimesOwnCookieIsAccepted) {
    // Rows that append to this accepted line change one thing only, so a refusal can be put down
    // to the part they add.
    const std::string good = kName + "=v4lue; Path=/; HttpOnly; SameSite=Strict";
    const CookieCase cases[] = {
        {"the runtime's cookie", good, nullptr},
        {"attribute names in any case", kName + "=v; path=/; HTTPONLY; samesite=STRICT", nullptr},
        {"blanks around the parts", kName + " = v ;  Path=/ ;HttpOnly;\tSameSite=Strict ", nullptr},
        {"other attributes kept", good + "; Max-Age=60; Priority=High", nullptr},
        {"a quoted value", kName + "=\"v\"; Path=/; HttpOnly; SameSite=Strict", nullptr},
        {"the last Path counts", kName + "=v; Path=/x; Path=/; HttpOnly; SameSite=Strict", nullptr},
        {"a stale port's name", runtime_session_cookie_name("127.0.0.1", kPort + 1) + "=v; Path=/; HttpOnly; SameSite=Strict", kUnsafeSession},
        {"Secure", good + "; Secure", kUnsafeSession},
        {"no HttpOnly", kName + "=v; Path=/; SameSite=Strict", kUnsafeSession},
        {"Domain of 127.0.0.1", good + "; Domain=127.0.0.1", kUnsafeSession},
        {"Domain elsewhere", good + "; Domain=example.com", kUnsafeSession},
        {"an empty Domain", good + "; Domain=", kUnsafeSession},
        {"Path /x", kName + "=v; Path=/x; HttpOnly; SameSite=Strict", kUnsafeSession},
        {"no Path", kName + "=v; HttpOnly; SameSite=Strict", kUnsafeSession},
        {"an empty value", kName + "=; Path=/; HttpOnly; SameSite=Strict", kUnsafeSession},
        {"SameSite Lax", kName + "=v; Path=/; HttpOnly; SameSite=Lax", kUnsafeSession},
        {"SameSite None", kName + "=v; Path=/; HttpOnly; SameSite=None", kUnsafeSession},
        {"no SameSite", kName + "=v; Path=/; HttpOnly", kUnsafeSession},
        {"blanks around its equals sign", kName + "=v; Path=/; HttpOnly; SameSite = Strict", kUnsafeSession},
        {"a blank before its equals sign", kName + "=v; Path=/; HttpOnly; SameSite =Strict", kUnsafeSession},
        {"empty text", "", kInvalidSession},
        {"no equals sign", kName + "; Path=/; HttpOnly; SameSite=Strict", kInvalidSession},
        {"no name", "=v; Path=/; HttpOnly; SameSite=Strict", kInvalidSession},
        {"a line break", good + "\r\nSet-Cookie: a=b", kInvalidSession},
        {"a blank inside the value", kName + "=v v; Path=/; HttpOnly; SameSite=Strict", kInvalidSession},
        {"a comma inside the value", kName + "=v,w; Path=/; HttpOnly; SameSite=Strict", kInvalidSession},
    };
    for (const CookieCase &c : cases) {
        Result<shell::Cookie> cookie = runtime_session_cookie(root(), c.text);
        if (c.error) {
            // The ASSERT leaves the test before error() is read from a result that holds a cookie;
            // the EXPECT after it lets the remaining rows run.
            ASSERT_FALSE(cookie) << c.name;
            EXPECT_EQ(cookie.error(), c.error) << c.name;
        } else {
            ASSERT_TRUE(cookie) << c.name << ": " << cookie.error();
            EXPECT_EQ(cookie->name, kName) << c.name;
        }
    }
}

TEST(RuntimeSessionCookie, InstalledForTheLoopbackHostWithItsExpiry) {
    // A fixed present makes the expiry sums repeatable. This moment falls in January 2027, later
    // than the Expires date of October 2026 used below.
    const Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    Result<shell::Cookie> session =
        runtime_session_cookie(root(), kName + "=v4lue; Path=/; HttpOnly; SameSite=Strict", now);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->value, "v4lue");
    EXPECT_EQ(session->domain, "127.0.0.1");
    EXPECT_EQ(session->path, "/");
    EXPECT_TRUE(session->http_only);
    EXPECT_FALSE(session->secure);
    EXPECT_EQ(session->same_site, shell::SameSite::strict);
    // An empty expires means that the cookie lasts for the session, so text without Expires or
    // Max-Age must not be given a made-up date.
    EXPECT_FALSE(session->expires) << "a session cookie stays one";

    const std::string attributes = "; Path=/; HttpOnly; SameSite=Strict";
    Result<shell::Cookie> dated =
        runtime_session_cookie(root(), kName + "=v" + attributes + "; Expires=Wed, 21 Oct 2026 07:28:00 GMT", now);
    ASSERT_TRUE(dated);
    // The date already lies before now, yet the cookie is still returned and carries it unchanged:
    // a past Expires is no reason for refusal. The weekday and GMT in the header text do not alter
    // the moment that is read.
    EXPECT_EQ(dated->expires, parse_cookie_date("21 Oct 2026 07:28:00"));
    Result<shell::Cookie> aged = runtime_session_cookie(
        root(), kName + "=v" + attributes + "; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=3600", now);
    ASSERT_TRUE(aged);
    // Max-Age counts from the now passed in: 1,800,000,000 + 3600 gives 1,800,003,600 seconds,
    // whatever Expires says.
    EXPECT_EQ(aged->expires, now + 1h) << "Max-Age wins over Expires";
    Result<shell::Cookie> gone = runtime_session_cookie(root(), kName + "=v" + attributes + "; Max-Age=0", now);
    ASSERT_TRUE(gone);
    // Max-Age=0 has to yield a date in the past. An empty expires would turn a cookie that should
    // be gone into a session cookie, and it would also make the dereference below undefined.
    ASSERT_TRUE(gone->expires);
    EXPECT_LT(*gone->expires, now);
}

TEST(CookieDate, ReadsTheUsualSpellingsAndNothingElse) {
    // All valid rows name this one moment, 2026-10-21 07:28:00 UTC, so a single value serves for
    // the whole table.
    const auto expected = std::chrono::sys_days(std::chrono::year(2026) / 10 / 21) + 7h + 28min;
    // The valid rows vary the weekday, the order of the parts, the dashes, a two-digit year (26 is
    // read as 2026), the letter case and single-digit times. The refused ones have a day that
    // February lacks, the hour 24, the year 1600, no time of day, or no date at all.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"Wed, 21 Oct 2026 07:28:00 GMT", true},
        {"Wednesday, 21-Oct-26 07:28:00 GMT", true},
        {"Wed Oct 21 07:28:00 2026", true},
        {"21 october 2026 7:28:0", true},
        {"Wed, 31 Feb 2026 07:28:00 GMT", false},
        {"Wed, 21 Oct 2026 24:00:00 GMT", false},
        {"Wed, 21 Oct 1600 07:28:00 GMT", false},
        {"Wed, 21 Oct 2026 GMT", false},
        {"tomorrow", false},
    };
    for (const auto &c : cases) {
        std::optional<Clock::time_point> date = parse_cookie_date(c.text);
        EXPECT_EQ(date.has_value(), c.valid) << c.text;
        // The EXPECT above does not stop the test, so date is checked again before it is
        // dereferenced.
        if (c.valid && date) {
            EXPECT_EQ(*date, expected) << c.text;
        }
    }
}

// ---- Address shapes ------------------------------------------------------------------------------------

TEST(RuntimeAddress, OnlyTheLoopbackRootIsADestination) {
    // The bare root with an explicit, non-default port is the one shape that passes; a missing
    // final slash is fine. An empty "?" or "#" counts as a query or fragment and is refused. So
    // are localhost and 127.1, although they commonly reach the same machine.
    const struct {
        const char *text;
        bool safe;
    } cases[] = {
        {"http://127.0.0.1:8080/", true},
        {"HTTP://127.0.0.1:8080", true},
        {"http://127.0.0.1:80/", false},
        {"http://127.0.0.1/", false},
        {"http://localhost:8080/", false},
        {"https://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080/x", false},
        {"http://127.0.0.1:8080/?", false},
        {"http://127.0.0.1:8080/?a=1", false},
        {"http://127.0.0.1:8080/#", false},
        {"http://127.0.0.1:8080/#top", false},
        {"http://u@127.0.0.1:8080/", false},
        {"http://:p@127.0.0.1:8080/", false},
        {"http://127.1:8080/", false},
        {"http://127.0.0.2:8080/", false},
    };
    for (const auto &c : cases) {
        Result<url::Url> parsed = url::parse(c.text);
        // Every row has to parse, so that a refusal below comes from the address rule and not from
        // the parser.
        ASSERT_TRUE(parsed) << c.text;
        Status checked = url::validate_runtime_browser_url(*parsed);
        EXPECT_EQ(checked.ok(), c.safe) << c.text;
        if (!checked) {
            EXPECT_EQ(checked.error(), kUnsafeDestination) << c.text;
        }
    }
    // This exact text is the first row of the next test, so the two functions are held to each
    // other: what one builds, the other must recognise.
    EXPECT_EQ(url::runtime_bootstrap_url(root()).href(),
              "http://127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=1");
}

TEST(RuntimeAddress, OnlyTheExactBootstrapAddressLeadsToTheRoot) {
    // The match covers the entire address: an added parameter, a fragment, a user name, another
    // host or a missing port each give no root, and the page then stays where it is.
    const struct {
        const char *text;
        std::optional<std::string> root;
    } cases[] = {
        {"http://127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=1", "http://127.0.0.1:8080/"},
        {"http://127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=1&x=2", std::nullopt},
        {"http://127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=1#f", std::nullopt},
        {"http://u@127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=1", std::nullopt},
        {"http://127.0.0.1/favicon.svg?quorix-desktop-session-bootstrap=1", std::nullopt},
        {"http://localhost:8080/favicon.svg?quorix-desktop-session-bootstrap=1", std::nullopt},
        {"http://127.0.0.1:8080/favicon.svg?quorix-desktop-session-bootstrap=2", std::nullopt},
        {"http://127.0.0.1:8080/favicon.svg", std::nullopt},
        {"http://127.0.0.1:8080/", std::nullopt},
        {"quorix://localhost/index.html", std::nullopt},
    };
    for (const auto &c : cases) {
        std::optional<url::Url> after = url::runtime_browser_url_after_bootstrap(c.text);
        // The result is turned into an optional string because the table holds text; a row without
        // a root compares equal only when the function returned nothing.
        EXPECT_EQ(after ? std::optional<std::string>(after->href()) : std::nullopt, c.root) << c.text;
    }
}

TEST(NavigationTargets, InternalPageLinksBecomeTheChooserRoot) {
    const url::OwnPageOrigin own{shell::kPageScheme, shell::kPageHost, shell::kInternalPageHost};
    // Port, path and fragment are dropped while the query is kept as written: /x?reconnect=p1#f on
    // port 1234 becomes /?reconnect=p1. A bare "?" survives, and %20 is not decoded. An address
    // already under quorix: gives no target, so a rewritten link is not rewritten again.
    const struct {
        const char *text;
        std::optional<std::string> target;
    } cases[] = {
        {"http://quorix.localhost:1234/x?reconnect=p1#f", "quorix://localhost/?reconnect=p1"},
        {"http://quorix.localhost/index.html", "quorix://localhost/"},
        {"http://QUORIX.localhost/?", "quorix://localhost/?"},
        {"http://quorix.localhost/?a=%20b&c", "quorix://localhost/?a=%20b&c"},
        {"https://quorix.localhost/?reconnect=p1", std::nullopt},
        {"http://localhost/?reconnect=p1", std::nullopt},
        {"quorix://localhost/?reconnect=p1", std::nullopt},
        {"http://127.0.0.1:8080/", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(url::bootstrap_navigation_target(c.text, own), c.target) << c.text;
}

TEST(NavigationTargets, OperationsConsoleLinksAreRecognisedExactly) {
    constexpr std::string_view host = "operations.example.com";
    // Accepted links come back in normal form: the host in lower case, the default port 443
    // removed, an empty path as "/", with path, query and fragment kept. The host must match as a
    // whole, so neither a longer name that begins with it nor a subdomain passes.
    const struct {
        const char *text;
        std::optional<std::string> target;
    } cases[] = {
        {"https://operations.example.com/a/b?c=1#d", "https://operations.example.com/a/b?c=1#d"},
        {"https://OPERATIONS.example.com", "https://operations.example.com/"},
        {"https://operations.example.com:443/x", "https://operations.example.com/x"},
        {"https://operations.example.com:8443/x", std::nullopt},
        {"https://u@operations.example.com/x", std::nullopt},
        {"https://:pw@operations.example.com/x", std::nullopt},
        {"http://operations.example.com/x", std::nullopt},
        {"https://operations.example.com.evil.test/x", std::nullopt},
        {"https://x.operations.example.com/x", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(url::operations_navigation_target(c.text, host), c.target) << c.text;
}

// ---- The hand-off's failures before any navigation -----------------------------------------------------

// An application with no windows: the hand-off must fail before it reaches one.
class NoWindows final : public shell::AppHandle {
public:
    Status create_window(const shell::WindowSettings &) override { return fail("none"); }
    bool has_window(std::string_view) const override { return false; }
    std::vector<std::string> window_labels() const override { return {}; }
    Status show_window(std::string_view) override { return fail("none"); }
    Status focus_window(std::string_view) override { return fail("none"); }
    Status close_window(std::string_view) override { return fail("none"); }
    // A plain error here could pass for one of the expected failures, so the call itself is also
    // recorded as a test failure.
    Status navigate(std::string_view, std::string_view) override {
        ADD_FAILURE() << "navigated";
        return fail("none");
    }
    Result<std::string> page_address(std::string_view) const override { return fail("none"); }
    Status set_close_handler(std::string_view, shell::CloseHandler) override { return fail("none"); }
    void exit(int) override {}
    // Dereferences store, so a test must set it before it runs code that asks for the cookies.
    shell::CookieStore &cookies() override { return *store; }
    void emit_to(std::string_view, std::string_view, const nlohmann::json &) override {}
    void emit_all(std::string_view, const nlohmann::json &) override {}
    // Not owned: the store has to outlive its use through this application.
    shell::CookieStore *store = nullptr;
};

// A store that fails or forgets as told, and counts what reaches it.
class ScriptedStore final : public shell::CookieStore {
public:
    std::optional<std::string> install_error;
    std::optional<std::string> read_error;
    // When false, install still reports success but stores nothing, so the loss shows only when
    // the cookies are read back.
    bool keep = true;
    int installs = 0;
    std::vector<shell::Cookie> held;

    async::Task<Status> install(shell::Cookie cookie) override {
        // Counted before the error is looked at, so installs is the number of attempts, including
        // refused ones.
        ++installs;
        if (install_error) co_return fail(*install_error);
        if (keep) held.push_back(std::move(cookie));
        co_return Status{};
    }
    async::Task<Result<std::vector<shell::Cookie>>> all() override {
        if (read_error) co_return fail(*read_error);
        // Returns a copy, so held can still be inspected by the test afterwards.
        co_return held;
    }
};

TEST(NavigateToRuntime, FailsInOrderBeforeItNavigates) {
    const std::string cookie = kName + "=v; Path=/; HttpOnly; SameSite=Strict";
    // The rows follow the order of the steps: address, cookie, install, read back. The second row
    // has both a bad address and a bad cookie and expects the address error, which pins that
    // order. installs is 0 where the failure must come before the store is touched, and 1 from the
    // install step on. An error that ends in a blank is a prefix whose remainder is not compared.
    const struct {
        const char *name;
        runtime::RuntimeLaunch launch;
        std::function<void(ScriptedStore &)> arrange;
        std::string error;
        int installs;
    } cases[] = {
        {"an address that does not parse", {"not a url", cookie}, nullptr,
         "Could not open the local Quorix session: ", 0},
        {"an unsafe address before the cookie", {"http://localhost:8080/", "junk"}, nullptr, kUnsafeDestination, 0},
        {"an invalid cookie", {kRoot, "junk"}, nullptr, kInvalidSession, 0},
        {"a cookie of another port", {"http://127.0.0.1:8081/", cookie}, nullptr, kUnsafeSession, 0},
        {"the store refuses", {kRoot, cookie}, [](ScriptedStore &s) { s.install_error = "disk full"; },
         "Could not authorize the local Quorix session: disk full", 1},
        {"the store cannot be read", {kRoot, cookie}, [](ScriptedStore &s) { s.read_error = "gone"; },
         "Could not verify the local Quorix session: gone", 1},
        {"the store drops it", {kRoot, cookie}, [](ScriptedStore &s) { s.keep = false; },
         "The local Quorix session did not retain its authorization", 1},
        {"the store holds another value", {kRoot, cookie},
         [](ScriptedStore &s) {
             // Same name and domain as the new cookie but a different value: finding the name in
             // the store is not enough, the value has to match too.
             s.keep = false;
             shell::Cookie old;
             old.name = kName;
             old.value = "old";
             old.domain = "127.0.0.1";
             s.held.push_back(old);
         },
         "The local Quorix session did not retain its authorization", 1},
    };
    for (const auto &c : cases) {
        // A new store for each row keeps the install count and the held cookies from leaking into
        // the next one.
        ScriptedStore store;
        // Rows without special behaviour pass nullptr, and calling an empty std::function would
        // throw.
        if (c.arrange) c.arrange(store);
        NoWindows app;
        app.store = &store;
        Status handed = async::shared_runtime().block_on(navigate_to_runtime(app, "main", c.launch));
        ASSERT_FALSE(handed) << c.name;
        EXPECT_EQ(handed.error().substr(0, c.error.size()), c.error) << c.name;
        // back() needs a non-empty string, so each row must give an error text.
        if (c.error.back() != ' ') {
            EXPECT_EQ(handed.error(), c.error) << c.name;
        }
        EXPECT_EQ(store.installs, c.installs) << c.name;
    }
}

TEST(NavigateToRuntime, AKeptCookieLeadsToTheWindowsNavigation) {
    // With no window event loop the navigation itself cannot run; what matters is that it is reached.
    ScriptedStore store;
    NoWindows app;
    app.store = &store;
    runtime::RuntimeLaunch launch{kRoot, kName + "=v; Path=/; HttpOnly; SameSite=Strict"};
    Status handed = async::shared_runtime().block_on(navigate_to_runtime(app, "main", launch));
    ASSERT_FALSE(handed);
    // This message belongs to the step after the cookie check, so getting it shows that address,
    // install and read-back all passed.
    EXPECT_EQ(handed.error(), "Could not establish the local Quorix session: the window event loop is not running");
    // The cookie was installed once and is still held after the navigation failed.
    ASSERT_EQ(store.held.size(), 1u);
    EXPECT_EQ(store.held[0].domain, "127.0.0.1");
}

// An operations console link never opens inside the application, even when no browser can be started.
TEST(NavigationHook, AConsoleLinkStaysOutEvenWhenNoBrowserStarts) {
    // An empty directory as the whole PATH means that no opener program can be found there.
    const quorix::testing::TempDir empty;
    // Copied into a string before setenv replaces the variable, since the pointer from getenv may
    // not stay valid after that.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    NoWindows app;
    const std::string link = "https://" + std::string(config::kOperationsConsoleHost) + "/x";
    ::testing::internal::CaptureStderr();
    const shell::NavigationDecision decision = navigation_hook(app, {"main", link, false});
    // Ends the capture before the checks, so that their own messages reach the real error stream.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(decision.allow);
    // The refusal also names no other address to load, so the window stays on its page.
    EXPECT_FALSE(decision.navigate_instead);
    EXPECT_TRUE(printed.starts_with("quorix: Could not open Quorix Operations: ")) << printed;
    // The first line break is also the last character, so the failure is reported as exactly one
    // line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
}

}  // namespace
}  // namespace quorix::navigation
