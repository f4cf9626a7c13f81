// The chooser as shipped, end to end: the application's own setup step, command handler and navigation hooks
// under the page-test harness, with the fake workspace service as the account API (trusted through
// SSL_CERT_FILE), the private keyring session's secret store, a stub xdg-open first on PATH as the user's
// browser and the stub runtime as the workspace runtime. A workspace is connected, opened, and removed again.
#include "commands/command_table.h"
#include "fake_workspace/fake_workspace.h"
#include "lib/wiring.h"
#include "page_support/page_harness.h"
#include "profiles/profiles.h"
#include "runtime/runtime_executable.h"
#include "stub_runtime.h"
#include "temp_dir.h"
#include "xdg_open_stub.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace quorix::pages::testing {
namespace {

using namespace std::chrono_literals;
namespace fake_account = quorix::testing::fake_account;

// What stays for the whole process: the shell, and with it the setup step's services, is made once.
struct World {
    quorix::testing::TrustedFakeWorkspace fake;
    quorix::testing::TempDir dir;
    quorix::testing::ScopedEnv api_base{"QUORIX_API_BASE", fake.origin()};
    quorix::testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
    quorix::testing::ScopedEnv runtime_program{runtime::kRuntimeOverrideVariable,
                                               quorix::testing::stub_runtime_program().string()};
    quorix::testing::StubRuntimeFiles stub{dir.path()};
    quorix::testing::ScopedEnv stub_report{"QUORIX_STUB_REPORT", stub.report_path().string()};
    quorix::testing::ScopedEnv stub_events{"QUORIX_STUB_EVENTS", stub.events_path().string()};
    quorix::testing::StubBrowser browser;  // xdg-open
};

World &world() {
    static World *instance = new World();  // the shell's services use it until the process ends
    return *instance;
}

PageHarness &end_to_end_harness() {
    World &w = world();
    HarnessOptions options;
    options.language = "en-US";
    options.commands = desktop::commands::command_handler();
    options.data_directory = w.dir / "data" / "ai.quorix.desktop";
    options.adjust = [](shell::ShellOptions &shell) {
        shell.setup = desktop::setup_desktop;
        shell.on_navigation = desktop::navigation_hook;
        shell.on_page_load = desktop::page_load_hook;
    };
    Result<PageHarness *> started = PageHarness::start(std::move(options));
    EXPECT_TRUE(started) << started.error();
    return **started;
}

// The fake's workspace with a Desktop experience: its member holds the shared tasks permission.
nlohmann::json authority_with_a_pack() {
    nlohmann::json authority = fake_account::authority_record();
    authority["authorization"]["permissionKeys"].push_back("tool.shared.tasks.view");
    return authority;
}

std::string or_error(Result<std::string> text) { return text ? *text : "(" + text.error() + ")"; }
std::string js_string(std::string_view text) { return nlohmann::json(text).dump(); }

std::size_t requests_to(const std::string &method, const std::string &path) {
    const auto requests = world().fake.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto &request) {
        return request.method == method && request.path() == path;
    }));
}

TEST(ChooserEndToEnd, AWorkspaceIsConnectedOpenedAndRemoved) {
    World &w = world();
    PageHarness &h = end_to_end_harness();
    h.reset();
    w.fake.always("GET", "/api/v1/workspace", quorix::testing::Answer::envelope(authority_with_a_pack()));
    const std::string profile_id = profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId);
    const std::string card = "[data-profile-id=\"" + profile_id + "\"]";
    auto status = [&] { return or_error(h.text("#status")); };
    auto address = [&] { return or_error(h.shell().page_address("main")); };

    ASSERT_TRUE(h.open("index.html"));
    ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent === "
                           "'Choose Developer or connect your first Quorix workspace.'"))
        << status();

    // Add workspace: the service's page opens in the browser and the code shows.
    ASSERT_TRUE(h.click("#connect"));
    ASSERT_TRUE(h.wait_for("document.getElementById('user-code').textContent === " +
                           js_string(fake_account::kUserCode) +
                           " && !document.getElementById('authorization').hidden"))
        << status();
    EXPECT_EQ(w.browser.opened(1), std::vector<std::string>{w.fake.origin() + "/device|"});

    // The fake grants at the first poll, one interval later (the service's, raised to the client's least);
    // the card appears.
    ASSERT_TRUE(h.wait_for("window.__pageClock.pending().length === 1"));
    const Result<nlohmann::json> interval = h.run("return window.__pageClock.pending()[0];");
    ASSERT_TRUE(interval && interval->is_number_integer()) << (interval ? interval->dump() : interval.error());
    ASSERT_TRUE(h.advance_clock(std::chrono::milliseconds(interval->get<long>())));
    ASSERT_TRUE(h.wait_for("document.querySelector(" + js_string(card) + ") !== null")) << status();
    EXPECT_EQ(or_error(h.text(card + " .card-title")), fake_account::kWorkspaceName);
    EXPECT_TRUE(h.wait_for("document.getElementById('authorization').hidden"));

    // Opening it hands the window to the runtime, which the stub serves only with its session cookie.
    ASSERT_TRUE(h.click(card));
    ASSERT_TRUE(h.test_shell().wait_until(
        [&] { return address().starts_with("http://127.0.0.1:"); }, 60s))
        << status();
    ASSERT_TRUE(h.wait_for("document.readyState === 'complete' && document.title === 'Stub runtime'", "main", 60s));
    EXPECT_EQ(requests_to("POST", "/api/v1/auth/device/refresh"), 0u) << "the new credential is current";

    // The runtime's way back to the chooser: a link to the own pages in their plain HTTP form. The chooser's
    // state command ends the runtime.
    // (The page clock reaches the runtime's page too: its timer runs when the clock moves.)
    ASSERT_TRUE(h.run("setTimeout(() => { location.href = 'http://quorix.localhost/'; }, 0); return true;"));
    ASSERT_TRUE(h.advance_clock(1ms));
    ASSERT_TRUE(h.test_shell().wait_until(
        [&] { return address().starts_with("quorix://localhost/"); }, 60s))
        << address();
    ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent === "
                           "'Choose a local project or cloud workspace.'"))
        << status();
    const std::vector<std::string> events = w.stub.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "term"), events.end());

    // Remove from this Mac, confirmed: the service revokes the tokens and the card is gone.
    const std::size_t revocations = requests_to("POST", "/api/v1/auth/revoke");
    h.answer_next_confirmation(true);
    ASSERT_TRUE(h.click(card + " + .connection-manage .disclosure"));
    ASSERT_TRUE(h.click(card + " + .connection-manage .danger"));
    const std::string removed = std::string(fake_account::kWorkspaceName) +
                                " was removed from this Mac. Its Quorix membership and saved conversations were preserved.";
    ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent === " + js_string(removed)))
        << status();
    ASSERT_EQ(h.dialogs().size(), 1u);
    EXPECT_EQ(h.dialogs()[0].message, "Remove " + std::string(fake_account::kWorkspaceName) +
                                          " from this Mac? Its Quorix membership and saved conversations will not be "
                                          "deleted.");
    EXPECT_GT(requests_to("POST", "/api/v1/auth/revoke"), revocations);
    EXPECT_TRUE(h.wait_for("document.querySelector(" + js_string(card) + ") === null"));
}

}  // namespace
}  // namespace quorix::pages::testing
