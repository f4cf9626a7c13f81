/*
 * Runs the polling script as a separate /bin/sh process and later retires it: the start returns a
 * handle for the caller to keep, and the stop takes that handle back, waiting first and killing
 * only if needed.
 */
#include "runtime/watchdog.h"

#include <string>

#include "runtime/messages.h"

namespace quorix::runtime {

// Every probe and signal is silenced: a process that is gone is the expected case, not an error.
const std::string_view kWatchdogScript = R"sh(parent=$1
child=$2
while kill -0 "$child" 2>/dev/null; do
  if ! kill -0 "$parent" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    waited=0
    while [ "$waited" -lt 8 ] && kill -0 "$child" 2>/dev/null; do
      sleep 1
      waited=$((waited + 1))
    done
    kill -KILL "$child" 2>/dev/null
    exit 0
  fi
  sleep 1
done
)sh";

Result<process::Child> spawn_runtime_watchdog(const async::asio::any_io_executor &executor, pid_t parent, pid_t child) {
    process::SpawnOptions options;
    options.program = "/bin/sh";
    // After "-c" and the script, sh assigns the next argument to $0, so the name must come first
    // for the process ids to land in $1 and $2.
    options.args = {"-c", std::string(kWatchdogScript), std::string(kWatchdogName), std::to_string(parent),
                    std::to_string(child)};
    options.stdin_mode = process::Stdio::null;
    options.stdout_mode = process::Stdio::null;
    options.stderr_mode = process::Stdio::null;
    options.kill_on_destroy = false;
    auto watchdog = process::Child::spawn(executor, options);
    if (!watchdog) return fail(messages::could_not_start_watchdog(watchdog.error()));
    return std::move(watchdog.value());
}

async::Task<void> stop_watchdog(std::optional<process::Child> &slot, std::chrono::milliseconds wait) {
    std::optional<process::Child> watchdog = std::move(slot);
    // A moved-from optional still counts as engaged; the reset, made before the first suspension,
    // lets a second stop see an empty slot.
    slot.reset();
    if (!watchdog) co_return;
    auto ended = co_await watchdog->wait_for(wait);
    if (ended) co_return;
    auto killed = watchdog->kill();
    // The wait below has no time limit, so it is reached only once the kill succeeded.
    if (!killed) co_return;
    auto status = co_await watchdog->wait();
    (void)status;
}

}  // namespace quorix::runtime
