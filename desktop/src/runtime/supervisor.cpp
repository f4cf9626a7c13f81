/*
 * Starts a runtime process, waits until it proves ready, and ends it together with its helper
 * services. The slot holds the one current record, and it changes only by a swap under the slot
 * mutex. A start spawns the child, attaches output readers and a watchdog, stores the record, then
 * waits for the ready address and exchanges it for a session. Before the record is stored a
 * failing start cleans up by itself; afterwards it goes through stop(), which takes the record out
 * and shuts its parts down.
 */
#include "runtime/supervisor.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "async_runtime/oneshot.h"
#include "async_runtime/timeout.h"
#include "runtime/messages.h"
#include "runtime/output_readers.h"
#include "runtime/runtime_executable.h"
#include "runtime/watchdog.h"

namespace quorix::runtime {

namespace {

// Tokens the runtime must never inherit: it gets its workspace token through its credentials file only.
constexpr std::string_view kWithheldVariables[] = {"QUORIX_API_TOKEN", "QUORIX_MEMORY_READ_TOKEN"};

long long whole_seconds(std::chrono::milliseconds duration) {
    // Rounded up, so 1500 ms reads as 2 seconds and a positive wait below one second never reads
    // as 0.
    return std::chrono::ceil<std::chrono::seconds>(duration).count();
}

}  // namespace

async::Task<Result<RuntimeLaunch>> RuntimeSupervisor::spawn_runtime(RuntimeStart start) {
    auto executable = runtime_executable();
    // Nothing started yet: the services passed in are simply dropped (a browser's handle kills it).
    if (!executable) co_return fail(executable.error());

    process::SpawnOptions command;
    command.program = *executable;
    command.args = {"--profile", start.profile_name, "--host", "127.0.0.1", "--port", std::to_string(start.port),
                    "--no-open"};
    command.environment = child_environment(start.environment, kWithheldVariables);
    command.working_dir = start.working_dir;
    command.stdin_mode = process::Stdio::null;
    command.stdout_mode = process::Stdio::pipe;
    command.stderr_mode = process::Stdio::pipe;

    const auto executor = co_await async::asio::this_coro::executor;
    auto spawned = process::Child::spawn(executor, command);
    if (!spawned) {
        // From here until the record is stored, the browser and computer services belong to this
        // start alone, so each early return has to end them itself.
        co_await release_services(std::move(start.browser), std::move(start.computer));
        co_return fail(messages::could_not_start_runtime(spawned.error()));
    }
    process::Child child = std::move(spawned.value());
    // Read at once: a runtime that exits quickly is reaped at once too, and must then fail as "stopped before
    // becoming ready" rather than as having no process id.
    const auto pid = child.pid();

    auto output = child.take_stdout();
    if (!output) {
        co_await kill_and_release(std::move(child), std::move(start.browser), std::move(start.computer));
        co_return fail(std::string(messages::kNoStartupOutput));
    }
    auto diagnostics = child.take_stderr();
    if (!diagnostics) {
        co_await kill_and_release(std::move(child), std::move(start.browser), std::move(start.computer));
        co_return fail(std::string(messages::kNoDiagnostics));
    }

    // The output reader gets the sending end and the wait below uses the receiving end. Both
    // readers start before that wait because a pipe nobody drains fills up and blocks the runtime
    // on its next write.
    async::OneShot<std::string> ready(executor);
    async::asio::co_spawn(executor, read_runtime_output(std::move(*output), ready.sender(), start.secrets, options_.echo_fd),
                          async::asio::detached);
    async::asio::co_spawn(executor, read_runtime_diagnostics(std::move(*diagnostics), start.secrets, options_.echo_fd),
                          async::asio::detached);

    if (!pid) {
        co_await kill_and_release(std::move(child), std::move(start.browser), std::move(start.computer));
        co_return fail(std::string(messages::kNoProcessId));
    }
    auto watchdog = spawn_runtime_watchdog(executor, ::getpid(), *pid);
    if (!watchdog) {
        co_await kill_and_release(std::move(child), std::move(start.browser), std::move(start.computer));
        co_return fail(watchdog.error());
    }

    {
        // Stored before the wait for readiness, so that a stop() from elsewhere can end a runtime
        // that is still starting. `child` and the services are moved from here on; the later
        // messages use the saved pid.
        RuntimeProcess record{std::move(child),
                              std::move(watchdog.value()),
                              start.profile_id,
                              std::move(start.credentials_path),
                              start.include_memory_token,
                              std::move(start.browser),
                              std::move(start.computer)};
        // A record still in the slot (nobody stopped it) goes here, outside the lock: its runtime is killed.
        auto replaced = co_await exchange_record(std::move(record));
        (void)replaced;
    }

    auto received = co_await async::with_timeout(ready.receive(), options_.ready_timeout);
    // The outer optional is empty when the time ran out, the inner one when the channel closed
    // without an address. The two cases get different messages below.
    if (!received || !*received) {
        // The runtime is ended before the failure is reported, and an error from ending it takes
        // precedence over the readiness message.
        auto stopped = co_await stop();
        if (!stopped) co_return fail(stopped.error());
        if (!received) co_return fail(messages::not_ready_in_time(*pid, whole_seconds(options_.ready_timeout)));
        co_return fail(std::string(messages::kStoppedBeforeReady));
    }

    auto launch = co_await exchange_browser_session(std::move(**received), options_.session_check_timeout);
    if (!launch) {
        // Here the failed session check is what the caller needs to see, so the result of the stop
        // is dropped, unlike in the readiness failure above.
        auto ignored = co_await stop();
        (void)ignored;
    }
    co_return launch;
}

// The record leaves the slot before the shutdown begins. A second stop() meanwhile finds the slot
// empty and succeeds at once, without waiting for the first one to finish; with nothing running
// the call also succeeds.
async::Task<Status> RuntimeSupervisor::stop() {
    auto record = co_await exchange_record(std::nullopt);
    if (!record) co_return Status{};
    auto result = co_await shutdown_process(std::move(*record));
    co_return result;
}

async::Task<std::optional<RuntimeProcess>> RuntimeSupervisor::exchange_record(std::optional<RuntimeProcess> record) {
    // The lock covers the swap alone. Shutting down can take the whole grace period, and holding
    // the mutex that long would block the credential operations that share it.
    auto guard = co_await slot_mutex_.lock();
    // After the swap `record` holds the former content: passing nullopt empties the slot, passing
    // a record installs it and returns its predecessor.
    std::swap(slot_, record);
    co_return record;
}

async::Task<Status> RuntimeSupervisor::shutdown_process(RuntimeProcess record) {
    // Every part is attempted whatever the earlier ones returned.
    auto runtime = co_await shutdown_child(record.child, record.watchdog, messages::runtime_shutdown_name(record.profile_id),
                                           options_.stop_grace, options_.watchdog_wait);
    Status browser;
    if (record.browser) {
        auto stopped = co_await shutdown_browser_process(*record.browser, options_.stop_grace, options_.watchdog_wait);
        browser = stopped;
    }
    // The computer server's stop contributes no status. Of the other two the runtime's error is
    // reported first, and the browser's only when the runtime ended well.
    if (record.computer) co_await record.computer->stop();
    if (!runtime) co_return runtime;
    co_return browser;
}

// Clean-up of a start that failed before its runtime ran.
async::Task<void> RuntimeSupervisor::release_services(std::optional<BrowserProcess> browser,
                                                      std::optional<computer::ComputerServer> computer) {
    if (browser) {
        // Uses the grace period for failed starts instead of the one for an ordinary stop; the
        // result is dropped because the caller already has an error to return.
        auto ignored = co_await shutdown_browser_process(*browser, options_.start_cleanup_grace, options_.watchdog_wait);
        (void)ignored;
    }
    if (computer) co_await computer->stop();
}

// Clean-up of a start that failed after its runtime ran, before its record was stored.
async::Task<void> RuntimeSupervisor::kill_and_release(process::Child child, std::optional<BrowserProcess> browser,
                                                      std::optional<computer::ComputerServer> computer) {
    auto killed = child.kill();
    (void)killed;
    // Waiting after the kill reaps the child, which would otherwise remain as a zombie, and
    // ensures the services are released only once the wait is over.
    auto ended = co_await child.wait();
    (void)ended;
    co_await release_services(std::move(browser), std::move(computer));
}

}  // namespace quorix::runtime
