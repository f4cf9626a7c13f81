// The background task that keeps the running workspace runtime's credential fresh.
//
// Started once by the setup step, it wakes on a fixed schedule (the start instant plus whole multiples of
// the interval; the first tick at once; ticks that fell due during a long pass complete one after another
// until the schedule has caught up). At each tick it reads the shutdown state once and ends when it is set;
// otherwise it runs one pass to its end. Passes never overlap.
//
// A pass asks the supervisor which profile the running runtime serves (none in developer mode), has the
// authorization service renew that profile's credential when it expires within the margin, and hands a
// renewed token to the supervisor, which rewrites the runtime's credentials file if that runtime still
// serves the profile. Lock order within a pass, never two at once: the supervisor's slot lock (to read the
// profile id), the renewal lock (inside the credential call), the slot lock again (for the rewrite).
//
// A token that could not be written into the runtime's file is delivered again: the task remembers the
// profile id whose delivery failed (never the token) and, while that profile still runs, hands the
// credential the authorization service answers, renewed or not, to the supervisor at each pass until the
// write succeeds. The id is forgotten then, or as soon as another profile or none runs. Without this the
// runtime would keep a token that runs out soon, with no sign to the user.
//
// Failures are one line each on standard error; no page is told.
#pragma once

#include "async_runtime/runtime.h"
#include "shell/shell.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorix::desktop::renewal {

using Clock = std::chrono::steady_clock;

struct RenewalOptions {
    Clock::duration interval = std::chrono::seconds(60);
    // A credential expiring within this margin is renewed.
    std::chrono::milliseconds margin = std::chrono::minutes(10);
    // The clock the schedule is kept on, and the wait until one of its instants (at once for one that has
    // passed). Both are replaced together by tests.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<async::Task<void>(Clock::time_point)> wait_until = wait_on_timer;
    int error_fd = STDERR_FILENO;  // where the failure lines go

    static async::Task<void> wait_on_timer(Clock::time_point at);
};

// What the task keeps from one pass to the next.
struct RenewalMemory {
    std::optional<std::string> undelivered_profile_id;  // the runtime of this profile still lacks its token
};

// Spawns the task on the shared runtime and returns at once. The application must outlive the process's
// tasks (it is never destroyed) and have `DesktopState` registered.
void start_workspace_credential_renewal(shell::AppHandle &app, RenewalOptions options = {});

// The task itself: ends at the first tick that finds the shutdown state set.
async::Task<void> run_workspace_credential_renewal(shell::AppHandle &app, RenewalOptions options);

// One pass.
async::Task<void> renew_active_workspace_credential(shell::AppHandle &app, RenewalMemory &memory,
                                                    const RenewalOptions &options);

}  // namespace quorix::desktop::renewal
