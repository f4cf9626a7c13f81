// The two launch commands through the real command handler, called as from the chooser in a real main
// window: the fake workspace service, the real secret store of the test's private keyring session, the real
// supervisor starting the stub runtime (and, for Developer, the stub browser service), and the application's
// own navigation hooks, which take the main window on to the runtime's root.
//
// The shell and the registered state are process-wide, so one set of services serves every test; each test
// starts with no runtime, no saved connection and the main window on the chooser.
#include "commands/command_table.h"
#include "navigation/guard.h"
#include "runtime/browser_service.h"
#include "secret_service/secret_service_store.h"
#include "shell_support/test_shell.h"
#include "launch_fixture.h"
#include "secret_tool.h"
#include "stub_browser.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

namespace quorix::desktop::commands {
namespace {

using nlohmann::json;
using shell::testing::TestShell;
using namespace std::chrono_literals;
using testing::fake_account::kUserId;

constexpr const char *kChooser = "quorix://localhost/index.html";
// The tests also write and clear items under this service directly with the external tool, so it
// has to be the service the application's keychain files personal tokens under; otherwise those
// steps would not touch what a launch reads.
constexpr const char *kPersonalService = "ai.quorix.desktop.personal-token";
// Finding one of these in the runtime's environment counts as a companion, so a launch without one
// must pass none of the three.
constexpr const char *kCompanionVariables[] = {"QUORIX_ZUP_API_BASE", "QUORIX_ZUP_CONTEXT_MODE",
                                               "QUORIX_ZUP_CREDENTIAL_FILE"};

// Standard error of this process, sent to a file for as long as it lives.
class StderrCapture {
public:
    // The flush comes first so that text still buffered goes to the old destination and not into
    // the capture.
    explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
        ::fflush(stderr);
        // Descriptor 2 is about to be replaced; this duplicate is the only way back to the
        // original, and the destructor restores from it.
        saved_ = ::dup(STDERR_FILENO);
        // Truncating lets successive cases reuse one path without seeing each other's lines. The
        // close-on-exec flag covers only this extra descriptor: dup2 does not copy it to
        // descriptor 2, so children inherit the capture as their standard error.
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() {
        ::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // The application's own lines so far ("quorix: ..."); the children's echoes and the toolkit's are not.
    std::vector<std::string> quorix_lines() const {
        std::vector<std::string> out;
        for (const std::string &line : quorix::testing::file_lines(file_))
            if (line.starts_with("quorix: ")) out.push_back(line);
        return out;
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

// The services every test shares, made once: the launch fixture's fake and stub, the real secret store, and
// the developer launch's browser service and home.
struct Services : testing::LaunchFixture {
    // The members, the supervisor included, are already built when this body runs, so these
    // variables reach only what reads the environment later, such as a launch. They are set for
    // the rest of the process.
    Services() {
        ::setenv(runtime::kBrowserServiceOverrideVariable, quorix::testing::stub_browser_program().c_str(), 1);
        ::setenv(runtime::kBrowserRootOverrideVariable, browsers.path().c_str(), 1);
        for (const auto &[name, value] : browser.environment()) ::setenv(name.c_str(), value.c_str(), 1);
    }

    runtime::SupervisorOptions options() const {
        runtime::SupervisorOptions o = supervisor_options();
        // The path is captured by value, so the supervisor can call this without a reference back
        // into this object.
        o.home_directory = [home = home.path()]() -> Result<std::filesystem::path> { return home; };
        return o;
    }

    quorix::testing::TempDir home;
    quorix::testing::TempDir browsers;
    // The stub browser's files go in the fixture's folder, which exists by now because the base
    // class is constructed before these members.
    quorix::testing::StubBrowserFiles browser{dir_.path()};
    keychain::Keychain keychain{std::make_shared<secret_service::SecretServiceStore>()};
    // The initialiser calls options(), which reads home, so home has to stay declared above this
    // member.
    std::shared_ptr<runtime::RuntimeSupervisor> supervisor = std::make_shared<runtime::RuntimeSupervisor>(options());
};

shell::ShellOptions shell_options() {
    shell::ShellOptions options;
    const shell::Page chooser{"<!doctype html><title>Chooser</title>", "text/html", ""};
    options.windows = {shell::WindowSettings{.label = "main", .page = "index.html", .title = "Quorix"}};
    // Both paths give the same page, so the bare root leads to the chooser as well as index.html
    // does.
    options.pages = shell::serve_table({{"/", chooser}, {"/index.html", chooser}});
    options.commands = command_handler();
    options.on_navigation = navigation::navigation_hook;
    options.on_page_load = navigation::page_load_hook;
    return options;
}

class LaunchCommandsTest : public ::testing::Test {
protected:
    static Services &services() {
        static Services *instance = new Services();  // lives as long as the shell, which is never torn down
        return *instance;
    }

    void SetUp() override {
        Result<TestShell *> started = TestShell::start(shell_options());
        ASSERT_TRUE(started) << started.error();
        shell_ = *started;
        // The static runs the registration once, in the first test; later tests only read the
        // remembered result, so a failure there fails each of them too. The state and the
        // supervisor in it are therefore the same objects throughout.
        static const bool registered = [&] {
            return app().manage(s.make_state(app(), s.keychain, s.supervisor));
        }();
        ASSERT_TRUE(registered);
        // The runtime is stopped before its report and event log are deleted, so one left by an
        // earlier test cannot write to them afterwards.
        ASSERT_TRUE(stop_runtime());
        std::filesystem::remove(s.profiles_path());
        std::filesystem::remove(s.stub_.report_path());
        std::filesystem::remove(s.stub_.events_path());
        Status loaded = shell_->load("main", kChooser);
        ASSERT_TRUE(loaded) << loaded.error();
        // The fake keeps its request log from test to test, so tests compare against these
        // starting counts and not against zero.
        refreshes_before_ = s.refreshes();
        requests_before_ = s.fake_.requests().size();
    }
    // The result is dropped here because the next SetUp stops the runtime again and asserts that
    // it worked.
    void TearDown() override { (void)stop_runtime(); }

    shell::GtkShell &app() { return shell_->shell(); }

    bool stop_runtime() {
        // There are two layers: the outer result says whether the task finished within the minute,
        // the inner one whether the stop itself succeeded. Both must hold.
        Result<Status> stopped = shell_->run_task(s.supervisor->stop(), 60s);
        return stopped && *stopped;
    }

    // What the chooser in main receives: the value, or the error text under "error".
    json call(std::string name, json args) {
        // The call names the main window and the chooser's address as its origin, whatever page
        // the window shows at that moment. Tests therefore load the chooser again before a second
        // launch, to keep the two in step.
        Result<shell::CommandResult> answered = shell_->run_task(
            call_command(app(), shell::CommandCall{std::move(name), std::move(args), "main", kChooser}), 120s);
        // A timeout gets a key of its own, so it can match neither an expected null nor an
        // expected "error" object, and its text shows up in the failed comparison.
        if (!answered) return json{{"timeout", answered.error()}};
        if (!*answered) return json{{"error", answered->error()}};
        return answered->value();
    }

    // The store is built from nothing but the arguments, so identities from an earlier case are
    // not carried over. As in the other void helpers, a failed ASSERT leaves only the helper; the
    // calling test records the failure and goes on.
    void save(std::vector<profiles::DesktopProfile> saved, std::vector<profiles::DesktopIdentity> identities = {}) {
        profiles::ProfileStore store;
        store.profiles = std::move(saved);
        store.identities = std::move(identities);
        ASSERT_TRUE(store.save(s.profiles_path()));
    }
    void store_tokens(const profiles::DesktopProfile &p, const std::string &access) {
        ASSERT_TRUE(s.keychain.set_token(p.id, access));
        ASSERT_TRUE(s.keychain.set_refresh_token(p.id, "stored_refresh"));
    }
    // A saved profile of the fake's member, its tokens stored.
    profiles::DesktopProfile saved_profile(std::chrono::seconds ahead, const std::string &access,
                                           std::vector<profiles::DesktopIdentity> identities = {}) {
        // The profile id comes from the slug and the user id, both fixed here, so repeated calls
        // give the same id and the new tokens take the place of the earlier ones.
        const profiles::DesktopProfile p = s.profile(ahead);
        save({p}, std::move(identities));
        store_tokens(p, access);
        return p;
    }

    // The expiry is a string and not a duration, so that a case can also pass text that is no
    // date. By default the identity is enabled and current for one hour.
    profiles::DesktopIdentity identity(std::string user_id, bool enabled = true,
                                       std::string expires_at = testing::utc_from_now(1h)) const {
        profiles::DesktopIdentity made;
        made.user_id = std::move(user_id);
        made.user_email = made.user_id + "@example.com";
        made.enabled = enabled;
        made.expires_at = std::move(expires_at);
        made.api_base = s.fake_.origin();
        return made;
    }
    void set_personal_token(const std::string &user_id, std::optional<std::string> token) {
        const std::string account = profiles::personal_token_id(user_id);
        // Clearing comes first, so that no token really means no item, and so that raw bytes
        // stored by an earlier case are gone before the next one.
        quorix::testing::clear_with_secret_tool(kPersonalService, account);
        if (token) {
            ASSERT_TRUE(s.keychain.set_personal_token(account, *token));
        }
    }

    // The stub runtime's report of its start, and what it makes of the companion.
    json report() const { return s.stub_.report().value_or(json()); }
    std::string runtime_url() const {
        const json args = report().value("args", json::array());
        const auto port = std::find(args.begin(), args.end(), "--port");
        return port != args.end() && port + 1 != args.end() ? "http://127.0.0.1:" + port[1].get<std::string>() + "/"
                                                            : std::string("no runtime");
    }
    bool has_companion_variables() const {
        const json env = report().value("env", json::object());
        return std::any_of(std::begin(kCompanionVariables), std::end(kCompanionVariables),
                           [&](const char *name) { return env.contains(name); });
    }
    std::optional<std::string> handed_over_token() const {
        const json r = report();
        if (!r.contains("credential_file")) return std::nullopt;
        return r["credential_file"].get<std::string>();
    }

    // An error is returned as if it were the address, so comparisons fail and the reason appears
    // in their message.
    std::string address() {
        Result<std::string> page = app().page_address("main");
        return page ? *page : page.error();
    }
    // Whether main ends on the runtime's root, whose page the stub serves only with the session cookie.
    bool main_shows_the_runtime() {
        // The address is read from the stub's report once, before the waiting starts, so this
        // belongs after a launch has answered.
        const std::string url = runtime_url();
        if (!shell_->wait_until([&] { return address() == url; }, 60s)) return false;
        if (!shell_->wait_for_document("main")) return false;
        // The address alone would not show that the page was really served; the title comes from
        // the stub's own page.
        Result<json> title = shell_->evaluate("main", "return document.title;");
        return title && *title == "Stub runtime";
    }
    std::optional<std::string> active_profile() {
        Result<std::optional<std::string>> id = shell_->run_task(s.supervisor->active_profile_id());
        // A failed query must not look like "no active profile", which is nullopt, or checks that
        // expect nullopt would pass on an error.
        return id ? *id : std::optional<std::string>("(no answer)");
    }
    bool stub_alive() const {
        const pid_t pid = s.stub_.pid();
        // Signal 0 delivers nothing and only checks that the process exists. The test for a
        // positive pid matters because kill treats zero and negative values as groups of
        // processes.
        return pid > 0 && ::kill(pid, 0) == 0;
    }
    bool stub_got_term() const {
        // SetUp deletes the event log after stopping the previous runtime, so a "term" found here
        // belongs to the current test.
        const std::vector<std::string> events = s.stub_.events();
        return std::find(events.begin(), events.end(), "term") != events.end();
    }

    Services &s = services();
    TestShell *shell_ = nullptr;
    std::size_t refreshes_before_ = 0;
    std::size_t requests_before_ = 0;
};

TEST_F(LaunchCommandsTest, AFreshCredentialOpensWithItsStoredTokenAndADueOneIsRenewedFirst) {
    // Two hours ahead needs no renewal, while the five minutes used further down do; the two
    // values lie on either side of the renewal limit.
    const profiles::DesktopProfile fresh = saved_profile(2h, "qrx_stored_fresh");
    EXPECT_EQ(call("desktop_launch_profile", {{"profileId", fresh.id}}), json(nullptr));
    EXPECT_EQ(s.fake_.requests().size(), requests_before_) << "no request for a credential that stays current";
    EXPECT_TRUE(s.file_holds(fresh.id, "qrx_stored_fresh")) << quorix::testing::read_bytes(s.credentials_file(fresh.id));
    EXPECT_EQ(active_profile(), fresh.id);
    EXPECT_TRUE(main_shows_the_runtime()) << address();

    ASSERT_TRUE(shell_->load("main", kChooser));
    // Same profile id as before, now with a token about to expire. The test has not stopped the
    // first runtime, so this launch also covers going from one runtime to the next.
    const profiles::DesktopProfile due = saved_profile(5min, "qrx_stored_due");
    EXPECT_EQ(call("desktop_launch_profile", {{"profileId", due.id}}), json(nullptr));
    EXPECT_EQ(s.refreshes(), refreshes_before_ + 1);
    // A missing token turns into "-", which would satisfy the inequality below, but the check of
    // the credentials file then fails.
    const std::string renewed = s.keychain.get_token(due.id).value().value_or("-");
    EXPECT_NE(renewed, "qrx_stored_due");
    EXPECT_TRUE(s.file_holds(due.id, renewed)) << quorix::testing::read_bytes(s.credentials_file(due.id));
    EXPECT_TRUE(main_shows_the_runtime()) << address();
}

TEST_F(LaunchCommandsTest, AnUnknownProfileLeavesTheRunningRuntimeAlone) {
    const profiles::DesktopProfile fresh = saved_profile(2h, "qrx_stored_fresh");
    ASSERT_EQ(call("desktop_launch_profile", {{"profileId", fresh.id}}), json(nullptr));
    ASSERT_TRUE(main_shows_the_runtime());

    EXPECT_EQ(call("desktop_launch_profile", {{"profileId", "nobody-1234"}}),
              json({{"error", "Unknown Quorix desktop profile"}}));
    EXPECT_EQ(active_profile(), fresh.id);
    EXPECT_TRUE(stub_alive());
    // A process can still exist for a moment after being signalled, so being alive is not proof
    // enough; the empty event log shows that no termination signal was handled.
    EXPECT_FALSE(stub_got_term());
}

TEST_F(LaunchCommandsTest, TheCompanionOfAWorkspaceLaunch) {
    struct Case {
        const char *what;
        profiles::DesktopIdentity identity;
        std::optional<std::string> token;  // stored through the application; none: no item
        std::optional<std::string> raw;    // stored by another program, as given
        bool companion;
        std::vector<std::string> printed;
    };
    const std::string kToken = "qrx_personal_7";
    // Each row changes one thing from the first, which is the only one that yields a companion.
    // The launch itself succeeds in all of them. Only the item with bytes 0xff 0xfe, which never
    // occur in UTF-8, also prints a line; the other refusals are silent.
    const Case kCases[] = {
        {"enabled, current, with its token", identity(std::string(kUserId)), kToken, std::nullopt, true, {}},
        {"disabled", identity(std::string(kUserId), false), kToken, std::nullopt, false, {}},
        {"expired", identity(std::string(kUserId), true, testing::utc_from_now(-1min)), kToken, std::nullopt, false, {}},
        {"unreadable expiry", identity(std::string(kUserId), true, "next tuesday"), kToken, std::nullopt, false, {}},
        {"no personal item", identity(std::string(kUserId)), std::nullopt, std::nullopt, false, {}},
        {"an item that is not UTF-8", identity(std::string(kUserId)), std::nullopt, std::string("qrx_\xff\xfe"), false,
         {"quorix: optional Zuli companion unavailable: The Quorix personal Keychain credential is not valid UTF-8"}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const profiles::DesktopProfile p = saved_profile(2h, "qrx_stored_fresh", {c.identity});
        set_personal_token(c.identity.user_id, c.token);
        // The raw bytes go in after set_personal_token has cleared the item, since the other order
        // would delete them again.
        if (c.raw)
            quorix::testing::store_with_secret_tool(kPersonalService, profiles::personal_token_id(c.identity.user_id),
                                                    *c.raw);
        // Without this, the report of the previous case could be read as the answer for this one.
        std::filesystem::remove(s.stub_.report_path());
        std::vector<std::string> printed;
        {
            // The inner scope puts standard error back before the comparisons below; the lines are
            // copied out first because the capture ends with it.
            StderrCapture capture(s.dir_ / "stderr");
            EXPECT_EQ(call("desktop_launch_profile", {{"profileId", p.id}}), json(nullptr));
            printed = capture.quorix_lines();
        }
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(has_companion_variables(), c.companion) << report().value("env", json::object()).dump();
        EXPECT_EQ(handed_over_token(), c.companion ? std::optional<std::string>(kToken) : std::nullopt);
        ASSERT_TRUE(shell_->load("main", kChooser));
    }
    // The secret store outlives this test, and the last case leaves its unreadable item behind.
    set_personal_token(std::string(kUserId), std::nullopt);
}

TEST_F(LaunchCommandsTest, TheCompanionOfDeveloper) {
    struct Case {
        const char *what;
        std::vector<std::string> identities;  // user ids, each current, enabled and with its token
        std::optional<json> argument;          // assistantUserId; none: left out
        std::optional<std::string> companion;  // whose token the runtime receives
    };
    // With nobody chosen, a companion is picked only if there is exactly one identity; with two
    // the launch goes ahead without one. An unknown choice does not fall back to the only
    // identity. A null argument and an absent one give the same result.
    const Case kCases[] = {
        {"two identities, none chosen", {"u-ada", "u-bo"}, json(nullptr), std::nullopt},
        {"two identities, one chosen", {"u-ada", "u-bo"}, json("u-bo"), "u-bo"},
        {"the only identity, none chosen", {"u-ada"}, json(nullptr), "u-ada"},
        {"the only identity, argument left out", {"u-ada"}, std::nullopt, "u-ada"},
        {"an unknown identity chosen", {"u-ada"}, json("u-nobody"), std::nullopt},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<profiles::DesktopIdentity> saved;
        for (const std::string &user : c.identities) {
            saved.push_back(identity(user));
            // The token carries the user id, so the report shows whose token was handed over and
            // not merely that there was one.
            set_personal_token(user, "qrx_personal_of_" + user);
        }
        save({}, saved);
        std::filesystem::remove(s.stub_.report_path());
        json args = json::object();
        // An optional holding json(nullptr) is not empty: it sends the key with the value null.
        // Only std::nullopt leaves the key out.
        if (c.argument) args["assistantUserId"] = *c.argument;
        std::vector<std::string> printed;
        {
            StderrCapture capture(s.dir_ / "stderr");
            EXPECT_EQ(call("desktop_launch_developer", args), json(nullptr));
            printed = capture.quorix_lines();
        }
        EXPECT_EQ(printed, std::vector<std::string>{});
        EXPECT_EQ(active_profile(), std::nullopt) << "developer mode serves no profile";
        EXPECT_EQ(handed_over_token(),
                  c.companion ? std::optional<std::string>("qrx_personal_of_" + *c.companion) : std::nullopt);
        EXPECT_EQ(has_companion_variables(), c.companion.has_value());
        EXPECT_TRUE(main_shows_the_runtime()) << address();
        ASSERT_TRUE(shell_->load("main", kChooser));
        // Tokens are removed case by case, so that one stored for "u-bo" is not still there when a
        // later case saves only "u-ada".
        for (const std::string &user : c.identities) set_personal_token(user, std::nullopt);
    }
}

TEST_F(LaunchCommandsTest, AFailedHandOverLeavesTheRuntimeRunningUntilTheNextStateCommand) {
    const profiles::DesktopProfile fresh = saved_profile(2h, "qrx_stored_fresh");
    {
        // The stub gets its cookie from the environment it is started with, so the variable has to
        // stay set until the launch has answered.
        quorix::testing::ScopedEnv wrong_cookie("QUORIX_STUB_COOKIE", "qelm-auth-stale=1; Path=/; HttpOnly; SameSite=Strict");
        EXPECT_EQ(call("desktop_launch_profile", {{"profileId", fresh.id}}),
                  json({{"error", "Quorix returned an unsafe local browser session"}}));
    }
    // Gives the shell a chance to act on a navigation that might be pending, so that the unchanged
    // address below means something.
    shell_->turn();
    EXPECT_EQ(address(), kChooser) << "the window stays on the chooser";
    EXPECT_TRUE(stub_alive());
    EXPECT_EQ(active_profile(), fresh.id);

    // This is the step that ends the runtime: the checks above must come before it, those for
    // "term" and for no active profile after it.
    const json state = call("desktop_get_state", json::object());
    // This has to be an ASSERT, because indexing a const json object with a key it lacks is
    // undefined behaviour.
    ASSERT_TRUE(state.contains("profiles")) << state.dump();
    EXPECT_EQ(state["profiles"].size(), 1u);
    EXPECT_TRUE(stub_got_term());
    EXPECT_EQ(active_profile(), std::nullopt);
    // The stub can log "term" before its process is gone, so its end is waited for and not checked
    // at once.
    EXPECT_TRUE(shell_->wait_until([&] { return !stub_alive(); }, 30s));
}

}  // namespace
}  // namespace quorix::desktop::commands
