// How long opening a workspace takes for the user: from the chooser's `desktop_launch_profile` call to the
// runtime's root having loaded in the main window. The command runs through the real command handler with
// the real services: the fake workspace service on loopback (HTTPS, its own test authority), the session's
// secret store, the supervisor starting the stub runtime, and the application's navigation hooks. Two
// series: a credential that stays current for 2 hours (no request to the service) and one that expires in 5
// minutes (renewed through the refresh grant first). Between launches the main window goes back to the
// chooser and the runtime is stopped, outside the measured time. Prints every launch and the median.
//
// Needs a display and a session bus with a secret service:
//   tests/facilities/with-keyring tests/facilities/with-display build/bin/launch_command_bench [launches]
#include "app_state/desktop_state.h"
#include "commands/command_table.h"
#include "fake_workspace/fake_workspace.h"
#include "launch_timing.h"
#include "navigation/guard.h"
#include "secret_service/secret_service_store.h"
#include "shell_support/test_shell.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

using namespace quorix;
using namespace std::chrono_literals;
namespace fake_account = quorix::testing::fake_account;

namespace {

constexpr const char *kChooser = "quorix://localhost/index.html";

// The address of the last runtime root that finished loading in main.
std::optional<std::string> g_root_loaded;

shell::ShellOptions shell_options() {
    shell::ShellOptions options;
    options.application_id = "ai.quorix.desktop.bench";
    const shell::Page chooser{"<!doctype html><title>Chooser</title>", "text/html", ""};
    options.windows = {shell::WindowSettings{.label = "main", .page = "index.html", .title = "Quorix"}};
    options.pages = shell::serve_table({{"/", chooser}, {"/index.html", chooser}});
    options.commands = desktop::commands::command_handler();
    options.on_navigation = navigation::navigation_hook;
    options.on_page_load = [](shell::AppHandle &app, const shell::PageLoad &load) {
        navigation::page_load_hook(app, load);
        if (load.window_label == "main" && load.event == shell::PageLoadEvent::finished &&
            load.url.starts_with("http://127.0.0.1:") && load.url.ends_with("/"))
            g_root_loaded = load.url;
    };
    return options;
}

profiles::DesktopProfile profile(const std::string &api_base, std::chrono::seconds ahead) {
    profiles::DesktopProfile p;
    p.id = profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId);
    p.workspace_id = std::string(fake_account::kWorkspaceId);
    p.workspace_slug = std::string(fake_account::kWorkspaceSlug);
    p.workspace_label = std::string(fake_account::kWorkspaceName);
    p.user_id = std::string(fake_account::kUserId);
    p.user_email = std::string(fake_account::kUserEmail);
    p.role = std::string(fake_account::kMembershipRole);
    p.scopes = fake_account::workspace_scopes();
    p.expires_at = quorix::testing::utc_in(ahead);
    p.refresh_expires_at = quorix::testing::utc_in(std::chrono::hours(24 * 30));
    p.api_base = api_base;
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    quorix::testing::TempDir dir;
    quorix::testing::TrustedFakeWorkspace fake;
    quorix::testing::ScopedEnv api_base("QUORIX_API_BASE", fake.origin());
    quorix::testing::ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").string());
    quorix::testing::ScopedEnv runtime_program("QUORIX_QELM_RUNTIME",
                                               (std::filesystem::path(QUORIX_BIN_DIR) / "stub-qelm-runtime").string());

    Result<shell::testing::TestShell *> started = shell::testing::TestShell::start(shell_options());
    if (!started) {
        std::fprintf(stderr, "shell: %s\n", started.error().c_str());
        return 1;
    }
    shell::testing::TestShell &shell = **started;
    shell::GtkShell &app = shell.shell();

    const std::filesystem::path store_path = dir / "profiles.json";
    const keychain::Keychain keychain(std::make_shared<secret_service::SecretServiceStore>());
    auto authorization = auth::AuthorizationService::create(store_path, keychain);
    auto recorder = std::make_shared<recorder::RecorderService>(dir.path());
    auto link = browser_link::BrowserLink::create(std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app),
                                                  recorder, keychain);
    auto filing = recorder_filing::RecorderFilingService::create(store_path, keychain);
    if (!authorization || !link || !filing) {
        std::fprintf(stderr, "the shared state could not be built\n");
        return 1;
    }
    runtime::SupervisorOptions supervisor_options;
    supervisor_options.echo_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto supervisor = std::make_shared<runtime::RuntimeSupervisor>(supervisor_options);
    app.manage(std::make_shared<desktop::DesktopState>(desktop::DesktopState{
        .authorization = authorization.value(),
        .runtime_supervisor = supervisor,
        .recorder_service = recorder,
        .browser_link = link.value(),
        .filing_service = std::move(filing).value(),
        .shutdown_state = std::make_shared<desktop::ShutdownState>(desktop::kRunning),
    }));
    if (!shell.load("main", kChooser)) return 1;

    int status = 0;
    for (const auto &[series, ahead] : {std::pair{"fresh credential (expires in 2 h)", std::chrono::seconds(2h)},
                                        std::pair{"due credential (expires in 5 min)", std::chrono::seconds(5min)}}) {
        std::printf("%s\n", series);
        const std::chrono::seconds expiry = ahead;
        // Saved anew before each launch, outside the measured time: a renewal moved the due expiry on.
        auto prepare = [&]() -> Status {
            const profiles::DesktopProfile p = profile(fake.origin(), expiry);
            profiles::ProfileStore store;
            store.profiles = {p};
            if (Status saved = store.save(store_path); !saved) return saved;
            if (Status stored = keychain.set_token(p.id, "qrx_bench_access"); !stored) return stored;
            return keychain.set_refresh_token(p.id, "bench_refresh");
        };
        if (Status prepared = prepare(); !prepared) {
            std::fprintf(stderr, "%s\n", prepared.error().c_str());
            return 1;
        }
        const std::size_t requests_before = fake.requests().size();
        const std::string profile_id = profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId);
        status |= bench::time_launches(
            launches,
            [&]() -> Status {
                g_root_loaded.reset();
                shell::CommandCall call{"desktop_launch_profile", {{"profileId", profile_id}}, "main", kChooser};
                Result<shell::CommandResult> answered =
                    shell.run_task(desktop::commands::call_command(app, std::move(call)), 120s);
                if (!answered) return fail(answered.error());
                if (!*answered) return fail(answered->error());
                if (!shell.wait_until([] { return g_root_loaded.has_value(); }, 60s))
                    return fail("the runtime's root did not load in main");
                return {};
            },
            [&]() -> Status {
                if (Status back = shell.load("main", kChooser); !back) return back;
                Result<Status> stopped = shell.run_task(supervisor->stop(), 60s);
                if (!stopped) return fail(stopped.error());
                if (!*stopped) return *stopped;
                return prepare();
            });
        std::printf("requests to the service: %zu\n\n", fake.requests().size() - requests_before);
    }
    return status;
}
