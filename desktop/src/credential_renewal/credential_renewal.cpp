#include "credential_renewal/credential_renewal.h"

#include "app_state/desktop_state.h"
#include "credential_renewal/messages.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace quorix::desktop::renewal {

namespace {

// One line in one write, so lines of other threads never break into it.
void print_line(int fd, const std::string &line) { ::dprintf(fd, "%.*s\n", static_cast<int>(line.size()), line.data()); }

}  // namespace

async::Task<void> RenewalOptions::wait_on_timer(Clock::time_point at) {
    // A timer whose instant has passed completes at once.
    async::asio::steady_timer timer(co_await async::asio::this_coro::executor, at);
    co_await timer.async_wait(async::asio::use_awaitable);
}

async::Task<void> renew_active_workspace_credential(shell::AppHandle &app, RenewalMemory &memory,
                                                    const RenewalOptions &options) {
    const std::shared_ptr<DesktopState> state = app.state<DesktopState>();
    if (!state) co_return;
    runtime::RuntimeSupervisor &supervisor = *state->runtime_supervisor;

    auto asking = supervisor.active_profile_id();
    std::optional<std::string> active = co_await std::move(asking);
    // A delivery owed to a runtime that no longer runs is owed to nobody: a relaunch writes the stored token.
    if (memory.undelivered_profile_id != active) memory.undelivered_profile_id.reset();
    if (!active) co_return;

    auto renewing = state->authorization->workspace_credential(*active, options.margin);
    auto credential = co_await std::move(renewing);
    if (!credential) {
        print_line(options.error_fd, messages::automatic_renewal_failed(credential.error().sentence));
        co_return;
    }
    if (!credential->renewed && !memory.undelivered_profile_id) co_return;

    // The id read above, not the renewed profile's: the supervisor writes only into that profile's runtime.
    auto updating = supervisor.update_quorix_credential(*active, std::move(credential->access_token));
    Status updated = co_await std::move(updating);
    if (!updated) {
        memory.undelivered_profile_id = *active;
        print_line(options.error_fd, messages::could_not_update_live_credential(updated.error()));
        co_return;
    }
    memory.undelivered_profile_id.reset();
}

async::Task<void> run_workspace_credential_renewal(shell::AppHandle &app, RenewalOptions options) {
    const std::shared_ptr<DesktopState> state = app.state<DesktopState>();
    if (!state) co_return;
    RenewalMemory memory;
    const Clock::time_point start = options.now();
    for (Clock::time_point::rep tick = 0;; ++tick) {
        const Clock::time_point due = start + tick * options.interval;
        auto waiting = options.wait_until(due);
        co_await std::move(waiting);
        if (state->shutdown_state->load() != kRunning) co_return;
        auto pass = renew_active_workspace_credential(app, memory, options);
        co_await std::move(pass);
    }
}

void start_workspace_credential_renewal(shell::AppHandle &app, RenewalOptions options) {
    async::shared_runtime().spawn(run_workspace_credential_renewal(app, std::move(options)));
}

}  // namespace quorix::desktop::renewal
