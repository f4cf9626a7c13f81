// The watchdog of a child that the runtime supervisor starts: a small /bin/sh loop that ends the child when
// the desktop disappears without stopping it (a crash, SIGKILL).
//
// Once a second it probes the child and the desktop with signal 0. While both exist it sleeps; when the child
// is gone it exits; when the desktop is gone it sends TERM to the child, gives it up to eight one-second
// waits, sends KILL and exits. The two process ids reach the script as positional parameters, never as part
// of its text.
//
// Its handle does not kill it when destroyed (the desktop may drop it while the child still runs, and its
// whole purpose is to outlive the desktop); its exit is still reaped by the process module. A stop of the
// child stops the watchdog with `stop_watchdog`: the watchdog notices the child's end within about a second,
// which the two-second wait covers; one that does not end by then is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "process/child.h"

namespace quorix::runtime {

inline constexpr std::string_view kWatchdogName = "quorix-runtime-watchdog";

// The script: "$1" is the desktop's process id, "$2" the watched child's.
extern const std::string_view kWatchdogScript;

// Starts the watchdog for `child` on behalf of `parent`, its exit watched on `executor`. Fails with
// "Could not start the Quorix runtime watchdog: {error}".
Result<process::Child> spawn_runtime_watchdog(const async::asio::any_io_executor &executor, pid_t parent, pid_t child);

// Takes the watchdog out of its slot (nothing to do when the slot is empty), waits at most `wait` for it to
// end, kills it when it has not, and drops the handle. Never fails.
async::Task<void> stop_watchdog(std::optional<process::Child> &slot,
                                std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace quorix::runtime
