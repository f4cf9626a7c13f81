#include "runtime/browser_service.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "async_runtime/timeout.h"
#include "http/client.h"
#include "random/random.h"
#include "runtime/messages.h"
#include "runtime/output_readers.h"
#include "runtime/runtime_executable.h"
#include "runtime/watchdog.h"

extern char **environ;

namespace quorix::runtime {

namespace {

namespace fs = std::filesystem;

bool names_file(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool names_directory(const fs::path &path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The desktop's environment with the service's variables put on top, by name.
std::vector<std::string> service_environment(const std::vector<std::pair<std::string, std::string>> &added) {
    std::vector<std::string> out;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &variable : added) replaced = replaced || variable.first == name;
        if (!replaced) out.emplace_back(text);
    }
    for (const auto &[name, value] : added) out.push_back(name + "=" + value);
    return out;
}

// "exit status: 3", or "signal: 9" when a signal ended it.
std::string exit_text(const process::ExitStatus &status) {
    if (status.signal != 0) return "signal: " + std::to_string(status.signal);
    return "exit status: " + std::to_string(status.code);
}

async::Task<void> kill_and_wait(process::Child &child) {
    auto killed = child.kill();
    (void)killed;
    auto ended = co_await child.wait();
    (void)ended;
}

}  // namespace

Result<BrowserRuntimePaths> browser_runtime_paths(const std::function<Result<fs::path>()> &resource_directory) {
    if (const char *service = std::getenv(kBrowserServiceOverrideVariable)) {
        const char *root = std::getenv(kBrowserRootOverrideVariable);
        if (root == nullptr) return fail(std::string(messages::kBrowserRootRequired));
        const fs::path executable(service);
        const fs::path browsers(root);
        if (!executable.is_absolute() || !names_file(executable) || !browsers.is_absolute() || !names_directory(browsers))
            return fail(std::string(messages::kBrowserOverridesInvalid));
        return BrowserRuntimePaths{executable, browsers};
    }
    auto resources = resource_directory();
    if (!resources) return fail(messages::could_not_locate_resources(resources.error()));
    const fs::path payload = *resources / "browser-runtime" / "payload";
    BrowserRuntimePaths paths{payload / "service" / "quorix-browser-service", payload / "browsers"};
    if (!names_file(paths.executable) || !names_directory(paths.browsers))
        return fail(std::string(messages::kBundledBrowserMissing));
    return paths;
}

async::Task<Result<BrowserProcess>> launch_browser_sidecar(BrowserStartOptions options) {
    auto paths = browser_runtime_paths(options.resource_directory);
    if (!paths) co_return fail(paths.error());

    auto port = available_loopback_port();
    if (!port) co_return fail(port.error());
    auto token = random::uuid_v4_hex();
    if (!token) co_return fail(token.error());
    const std::string base_url = "http://127.0.0.1:" + std::to_string(*port);

    http::ClientOptions client_options;
    client_options.total_timeout = options.health_timeout;
    client_options.max_redirects = 0;
    client_options.allow_plain_http = true;
    client_options.proxy = http::ProxyUse::Never;
    auto client = http::Client::create(client_options);
    if (!client) co_return fail(messages::could_not_initialize_browser_health(client.error()));

    process::SpawnOptions command;
    command.program = paths->executable;
    command.environment = service_environment({
        {"BROWSER_SERVICE_PORT", std::to_string(*port)},
        {"BROWSER_SERVICE_TOKEN", *token},
        {"BROWSER_HEADLESS", "1"},
        {"BROWSER_CHANNEL", ""},
        {"PLAYWRIGHT_BROWSERS_PATH", paths->browsers.string()},
    });
    command.stdin_mode = process::Stdio::null;
    command.stdout_mode = process::Stdio::pipe;
    command.stderr_mode = process::Stdio::pipe;

    const auto executor = co_await async::asio::this_coro::executor;
    auto spawned = process::Child::spawn(executor, command);
    if (!spawned) co_return fail(messages::could_not_start_browser(spawned.error()));
    BrowserProcess browser{std::move(spawned.value()), std::nullopt, base_url, *token};
    // Read at once: a service that ends at once is reaped at once too, and is then reported with its status.
    const auto pid = browser.child.pid();

    const std::vector<std::string> secrets{*token};
    // Never awaited: each ends with its stream.
    if (auto output = browser.child.take_stdout())
        async::asio::co_spawn(executor, read_browser_output(std::move(*output), secrets, options.echo_fd),
                              async::asio::detached);
    if (auto diagnostics = browser.child.take_stderr())
        async::asio::co_spawn(executor, read_browser_output(std::move(*diagnostics), secrets, options.echo_fd),
                              async::asio::detached);

    if (!pid) {
        if (auto ended = browser.child.exit_status()) co_return fail(messages::browser_stopped_before_ready(exit_text(*ended)));
        co_await kill_and_wait(browser.child);
        co_return fail(std::string(messages::kBrowserNoProcessId));
    }
    auto watchdog = spawn_runtime_watchdog(executor, ::getpid(), *pid);
    if (!watchdog) {
        co_await kill_and_wait(browser.child);
        co_return fail(watchdog.error());
    }
    browser.watchdog = std::move(watchdog.value());

    for (int attempt = 0; attempt < options.ready_attempts; ++attempt) {
        if (attempt > 0) co_await async::sleep_for(options.ready_interval);
        if (auto ended = browser.child.exit_status()) {
            co_await stop_watchdog(browser.watchdog, options.watchdog_wait);
            co_return fail(messages::browser_stopped_before_ready(exit_text(*ended)));
        }
        http::Request health;
        health.url = base_url + "/health";
        auto response = co_await client->send(std::move(health));
        if (response && response->status() == 200) co_return std::move(browser);
    }

    auto ignored = co_await shutdown_browser_process(browser, options.cleanup_grace, options.watchdog_wait);
    (void)ignored;
    co_return fail(std::string(messages::kBrowserNotReady));
}

}  // namespace quorix::runtime
