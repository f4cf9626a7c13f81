// The main window handed over to the stub runtime, in real windows (a private session bus and an Xvfb
// display): the launch, the cookie in the webviews' store, the bootstrap load and the step to the runtime's
// root, and what the navigation guard does with the links of the runtime's page. The shell's hooks are the
// application's own; its command handler only counts calls.
#include "config/operations_console.h"
#include "gtk_shell/bridge.h"
#include "navigation/guard.h"
#include "navigation/handoff.h"
#include "runtime/runtime_executable.h"
#include "runtime/supervisor.h"
#include "shell_support/test_shell.h"
#include "xdg_open_stub.h"
#include "stub_runtime.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace quorix::navigation {
namespace {

using nlohmann::json;
using shell::testing::TestShell;
using namespace std::chrono_literals;

constexpr const char *kChooser = "quorix://localhost/index.html";
constexpr const char *kChooserPage = "<!doctype html><html><head><title>Chooser</title></head><body>chooser</body></html>";

struct Seen {
    std::atomic<int> commands{0};
    std::vector<shell::NavigationRequest> navigations;
};

Seen &seen() {
    static Seen instance;
    return instance;
}

shell::ShellOptions shell_options() {
    shell::ShellOptions options;
    shell::Page chooser{kChooserPage, "text/html", ""};
    options.pages = shell::serve_table({{"/", chooser}, {"/index.html", chooser}});
    options.commands = [](shell::AppHandle &, const shell::CommandCall &, shell::Reply) {
        ++seen().commands;
        return false;
    };
    options.on_navigation = [](shell::AppHandle &app, const shell::NavigationRequest &request) {
        seen().navigations.push_back(request);
        return navigation_hook(app, request);
    };
    options.on_page_load = page_load_hook;
    return options;
}

// A cookie store that answers every install with success and keeps nothing.
class ForgetfulStore final : public shell::CookieStore {
public:
    async::Task<Status> install(shell::Cookie) override { co_return Status{}; }
    async::Task<Result<std::vector<shell::Cookie>>> all() override { co_return std::vector<shell::Cookie>{}; }
};

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<TestShell *> started = TestShell::start(shell_options());
        ASSERT_TRUE(started) << started.error();
        shell_ = *started;
        ::setenv(runtime::kRuntimeOverrideVariable, testing::stub_runtime_program().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        for (const auto &[name, value] : stub_.environment()) ::setenv(name.c_str(), value.c_str(), 1);
        for (const char *label : {"main", "other"}) {
            if (!app().has_window(label)) {
                Status opened = shell_->open_window(shell::WindowSettings{.label = label, .title = label});
                ASSERT_TRUE(opened) << opened.error();
            }
            Status loaded = shell_->load(label, kChooser);
            ASSERT_TRUE(loaded) << loaded.error();
        }
        seen().navigations.clear();
        seen().commands = 0;
    }
    void TearDown() override {
        if (shell_) (void)shell_->run_task(supervisor_.stop(), 60s);
        for (const auto &[name, value] : stub_.environment()) ::unsetenv(name.c_str());
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv(runtime::kRuntimeOverrideVariable);
    }

    shell::GtkShell &app() { return shell_->shell(); }

    runtime::RuntimeLaunch launch() {
        profiles::DesktopProfile profile;
        profile.id = "acme:u1";
        profile.workspace_id = "ws-1";
        profile.workspace_slug = "acme";
        profile.workspace_label = "Acme";
        profile.user_id = "u1";
        profile.expires_at = "2030-01-01T00:00:00Z";
        profile.api_base = "https://api.example.test";
        runtime::ProfileLaunch request{profile, "qrx_workspace_token", {profile}, std::nullopt};
        Result<Result<runtime::RuntimeLaunch>> launched = shell_->run_task(supervisor_.launch_quorix(std::move(request)), 90s);
        EXPECT_TRUE(launched && *launched) << (launched ? launched->error() : launched.error());
        return launched && *launched ? launched->value() : runtime::RuntimeLaunch{};
    }

    // The script's value, or its error as a JSON string.
    json eval(const char *label, const std::string &body, const char *world = nullptr) {
        Result<json> value = shell_->evaluate(label, body, world);
        return value ? *value : json("error: " + value.error());
    }

    std::string address(const char *label) {
        Result<std::string> page = app().page_address(label);
        return page ? *page : page.error();
    }
    bool loading(const char *label) { return webkit_web_view_is_loading(app().web_view(label)); }

    // The stub's request lines for a path and query, with or without their cookie part.
    std::vector<std::string> requests_for(const std::string &target) const {
        std::vector<std::string> out;
        for (const std::string &line : stub_.events()) {
            const std::string prefix = "request GET " + target;
            if (line == prefix || line.starts_with(prefix + " cookie ")) out.push_back(line);
        }
        return out;
    }

    TestShell *shell_ = nullptr;
    testing::TempDir data_;
    testing::TempDir files_;
    testing::StubRuntimeFiles stub_{files_.path()};
    runtime::RuntimeSupervisor supervisor_;
};

TEST_F(HandoffTest, TheMainWindowEndsOnTheRuntimesRootWithItsCookie) {
    testing::StubBrowser browser;
    ASSERT_EQ(eval("main", "return 'quorix' in window;"), json(true)) << "the chooser has the interface";
    const runtime::RuntimeLaunch runtime = launch();
    ASSERT_FALSE(runtime.url.empty());
    const std::string bootstrap = runtime.url + "favicon.svg?quorix-desktop-session-bootstrap=1";
    const std::string pair = runtime.cookie.substr(0, runtime.cookie.find(';'));

    // A bootstrap load in another window stays where it is.
    Status other = shell_->load("other", bootstrap);
    ASSERT_TRUE(other) << other.error();

    Result<Status> handed = shell_->run_task(navigate_to_runtime(app(), "main", runtime));
    ASSERT_TRUE(handed && *handed) << (handed ? handed->error() : handed.error());
    ASSERT_TRUE(shell_->wait_until([&] { return address("main") == runtime.url && !loading("main"); }, 60s))
        << address("main");
    ASSERT_TRUE(shell_->wait_for_document("main"));
    EXPECT_EQ(eval("main", "return document.title;"), json("Stub runtime"));

    // The stub saw the bootstrap load with the cookie, then its page with the cookie; only once each.
    const std::vector<std::string> events = stub_.events();
    const auto with_cookie = [&](const std::string &target) {
        return std::find_if(events.begin(), events.end(), [&](const std::string &line) {
            return line.starts_with("request GET " + target + " cookie ") && line.find(pair) != std::string::npos;
        });
    };
    const auto bootstrapped = with_cookie(bootstrap.substr(runtime.url.size() - 1));
    const auto page = with_cookie("/");
    ASSERT_NE(bootstrapped, events.end());
    ASSERT_NE(page, events.end());
    EXPECT_LT(bootstrapped, page);
    EXPECT_EQ(requests_for("/").size(), 1u) << "the other window did not go on to the root";
    EXPECT_EQ(address("other"), bootstrap);

    Result<Result<std::vector<shell::Cookie>>> held = shell_->run_task(app().cookies().all());
    ASSERT_TRUE(held && *held);
    const std::string name = pair.substr(0, pair.find('='));
    EXPECT_TRUE(std::any_of((*held)->begin(), (*held)->end(), [&](const shell::Cookie &c) {
        return c.name == name && name.starts_with("qelm-auth-") && c.domain == "127.0.0.1" && c.http_only;
    }));

    // The runtime's page reaches no command: no interface, no handler, and a hand-made call goes nowhere.
    EXPECT_EQ(eval("main", "return 'quorix' in window;"), json(false));
    EXPECT_EQ(eval("main", "return 'quorix' in window;", shell::bridge::kWorldName), json(false));
    const std::string call = std::string("document.dispatchEvent(new CustomEvent('") + shell::bridge::kCallEvent +
                             "', { detail: JSON.stringify({ id: 1, name: 'desktop_get_state', args: {} }) }));"
                             "try { window.webkit.messageHandlers.quorix.postMessage('{}'); return 'posted'; }"
                             "catch (_) { return 'no handler'; }";
    EXPECT_EQ(eval("main", call), json("no handler"));

    // An operations console link opens in the browser; the window stays on the runtime's page.
    const std::string console = "https://" + std::string(config::kOperationsConsoleHost) + "/admin?tab=1#top";
    ASSERT_EQ(eval("main", "setTimeout(() => { location.href = '" + console + "'; }, 0); return true;"), json(true));
    // The loop must turn for WebKit to ask the hook; the opener then runs on its own.
    EXPECT_TRUE(shell_->wait_until([&] { return !testing::read_bytes(browser.log()).empty(); }, 60s));
    EXPECT_EQ(browser.opened(1), std::vector<std::string>{console + "|"});
    EXPECT_FALSE(loading("main"));
    EXPECT_EQ(address("main"), runtime.url);
    EXPECT_EQ(eval("main", "return document.title;"), json("Stub runtime"));

    // A link back to the own pages lands on the chooser's root with the link's query.
    ASSERT_EQ(eval("main",
                   "setTimeout(() => { location.href = 'http://quorix.localhost:1234/x?reconnect=p1#f'; }, 0); return true;"),
              json(true));
    EXPECT_TRUE(shell_->wait_until([&] { return address("main") == "quorix://localhost/?reconnect=p1"; }, 60s))
        << address("main");
    EXPECT_EQ(seen().commands, 0);
}

TEST_F(HandoffTest, AStoreThatDropsTheCookieEndsTheHandoffWithoutNavigating) {
    const runtime::RuntimeLaunch runtime = launch();
    ASSERT_FALSE(runtime.url.empty());
    ForgetfulStore store;
    Result<Status> handed = shell_->run_task(navigate_to_runtime(app(), store, "main", runtime));
    ASSERT_TRUE(handed);
    ASSERT_FALSE(*handed);
    EXPECT_EQ(handed->error(), "The local Quorix session did not retain its authorization");
    shell_->turn();
    EXPECT_TRUE(seen().navigations.empty());
    EXPECT_FALSE(loading("main"));
    EXPECT_EQ(address("main"), kChooser);
    EXPECT_TRUE(requests_for("/favicon.svg?quorix-desktop-session-bootstrap=1").empty());
}

}  // namespace
}  // namespace quorix::navigation
