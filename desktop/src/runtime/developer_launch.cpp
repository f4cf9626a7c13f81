// The developer launch of the runtime supervisor: the runtime without any workspace credential, beside the
// developer browser service and the computer-use service.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "json/writer.h"
#include "runtime/browser_service.h"
#include "runtime/companion_handoff.h"
#include "runtime/launch_environment.h"
#include "runtime/messages.h"
#include "runtime/packs.h"
#include "runtime/profile_directory.h"
#include "runtime/runtime_executable.h"
#include "runtime/shell_origin.h"
#include "runtime/supervisor.h"

namespace quorix::runtime {

namespace fs = std::filesystem;

// Each step returns early on failure, so cheap checks (stop, port, directories) come before any
// service starts. Once the browser runs, a later failure first awaits release_services for
// whatever was started. The request is taken by value and so lives in the coroutine across every
// co_await.
async::Task<Result<RuntimeLaunch>> RuntimeSupervisor::launch_developer(DeveloperLaunch request) {
    // The same lock as a profile launch: two launches of any kind never interleave.
    auto launching = co_await launch_mutex_.lock();

    // A failed stop ends the launch here, before a port, directory or service is touched.
    auto stopped = co_await stop();
    if (!stopped) co_return fail(stopped.error());

    // Picked this early because the same number goes into web_url, and so the environment, and
    // into start.port.
    auto port = available_loopback_port();
    if (!port) co_return fail(port.error());

    auto data_dir = options_.application_data_directory();
    if (!data_dir) co_return fail(messages::could_not_resolve_data_storage(data_dir.error()));
    const fs::path home = *data_dir / "developer" / "qelm";
    std::error_code error;
    // A directory that already exists is no error. The overload with an error code reports failure
    // through `error` instead of throwing.
    fs::create_directories(home, error);
    if (error) co_return fail(messages::could_not_create_developer_home(error.message()));

    auto user_home = options_.home_directory();
    if (!user_home) co_return fail(messages::could_not_resolve_developer_workspace(user_home.error()));

    const std::string web_url = "http://127.0.0.1:" + std::to_string(*port) + "/";
    // No active runtime: every listed profile's address is its navigation URL.
    const auto directory = workspace_profile_directory(request.profiles, std::nullopt);

    BrowserStartOptions browser_options;
    browser_options.resource_directory = options_.resource_directory;
    browser_options.ready_attempts = options_.browser_ready_attempts;
    browser_options.ready_interval = options_.browser_ready_interval;
    browser_options.health_timeout = options_.browser_health_timeout;
    browser_options.cleanup_grace = options_.start_cleanup_grace;
    browser_options.watchdog_wait = options_.watchdog_wait;
    browser_options.echo_fd = options_.echo_fd;
    auto browser = co_await launch_browser_sidecar(std::move(browser_options));
    if (!browser) co_return fail(browser.error());

    // Moves only request.computer out; request.profiles and request.companion are still read
    // below.
    auto computer = co_await computer::launch_computer_server(std::move(request.computer), options_.computer);
    if (!computer) {
        co_await release_services(std::move(browser.value()), std::nullopt);
        co_return fail(computer.error());
    }

    EnvironmentMap environment = developer_launch_environment(
        home, web_url, json::dump(directory),
        DeveloperServices{browser->base_url, browser->token, computer->url(), computer->token()});
    bool chosen = false;
    // Takes the first profile, in request order, with at least one granted pack: counts of 0, 2
    // and 1 choose the second. With none granted, no active profile id is set here and the web URL
    // is the shell's root page.
    for (const auto &profile : request.profiles) {
        if (active_pack_count(profile) == 0) continue;
        environment["QUORIX_ACTIVE_PROFILE_ID"] = profile.id;
        environment["QUORIX_WEB_URL"] = profile_navigation_url(profile.id);
        chosen = true;
        break;
    }
    if (!chosen) environment["QUORIX_WEB_URL"] = std::string(kShellPageRootUrl);

    // Has to come before the environment is moved into `start`, and after both services run, so a
    // failure here must release the two of them.
    auto handoff = configure_personal_companion(*data_dir, environment, request.companion);
    if (!handoff) {
        co_await release_services(std::move(browser.value()), std::move(computer.value()));
        co_return fail(handoff.error());
    }

    RuntimeStart start;
    start.profile_name = std::string(kDeveloperRuntimeProfile);
    start.profile_id = std::string(kDeveloperProfileId);
    start.port = *port;
    start.working_dir = std::move(*user_home);
    start.environment = std::move(environment);
    // Both service tokens too: either one gives control of the browser or of the user's desktop.
    if (request.companion) start.secrets.push_back(request.companion->token);
    // The tokens are copied before the two services are moved into `start` below; in the other
    // order these lines would read moved-from objects.
    start.secrets.push_back(browser->token);
    start.secrets.push_back(computer->token());
    start.browser = std::move(browser.value());
    start.computer = std::move(computer.value());
    auto launch = co_await spawn_runtime(std::move(start));

    // Runs before `launch` is looked at, so the cleanup of the hand-off file is attempted after a
    // failed start too.
    remove_consumed_personal_companion_file(*handoff);
    co_return launch;
}

}  // namespace quorix::runtime
