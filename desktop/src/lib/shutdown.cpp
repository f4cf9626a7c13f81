#include "lib/shutdown.h"

#include "async_runtime/runtime.h"

#include <atomic>
#include <cstdio>

namespace quorix::desktop {

namespace {

// True for the one caller that moves the state from running to shutting down.
bool take_shutdown(ShutdownState &state) {
    std::uint8_t expected = kRunning;
    return state.compare_exchange_strong(expected, kShuttingDown, std::memory_order_acq_rel,
                                         std::memory_order_acquire);
}

// The main thread waits for each stop here. A runtime stop error does not keep the engine running or the
// application open: it is printed and the shutdown carries on.
void perform_shutdown(shell::AppHandle &app, ShutdownState &state, runtime::RuntimeSupervisor &supervisor,
                      recorder::RecorderService &recorder) {
    async::Runtime &runtime = async::shared_runtime();
    if (Status stopped = runtime.block_on(supervisor.stop()); !stopped)
        std::fprintf(stderr, "quorix: %s\n", stopped.error().c_str());
    runtime.block_on(recorder.shutdown());
    state.store(kShutdownDone, std::memory_order_release);
    app.exit(0);
}

}  // namespace

shell::CloseHandler main_window_close_handler(const DesktopState &state) {
    return [shutdown_state = state.shutdown_state, runtime_supervisor = state.runtime_supervisor,
            recorder_service = state.recorder_service](shell::AppHandle &app, shell::CloseRequest &request) {
        if (shutdown_state->load(std::memory_order_acquire) == kShutdownDone) return;
        // The window goes with the process, once everything it started has stopped.
        request.prevent();
        if (!take_shutdown(*shutdown_state)) return;
        perform_shutdown(app, *shutdown_state, *runtime_supervisor, *recorder_service);
    };
}

void handle_exit_request(shell::AppHandle &app, shell::ExitRequest &request) {
    std::shared_ptr<DesktopState> state = app.state<DesktopState>();
    if (!state) return;
    if (state->shutdown_state->load(std::memory_order_acquire) != kShutdownDone) request.prevent();
    // Taken whatever the load found: a state that is not running means a shutdown under way (the exit stays
    // vetoed) or done (the exit goes through).
    if (!take_shutdown(*state->shutdown_state)) return;
    perform_shutdown(app, *state->shutdown_state, *state->runtime_supervisor, *state->recorder_service);
}

}  // namespace quorix::desktop
