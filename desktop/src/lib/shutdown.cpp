#include "lib/shutdown.h"

namespace quorix::desktop {

shell::CloseHandler main_window_close_handler(const DesktopState &state) {
    return [shutdown_state = state.shutdown_state, runtime_supervisor = state.runtime_supervisor,
            recorder_service = state.recorder_service](
               shell::AppHandle &, shell::CloseRequest &) {
        // The close goes through: nothing runs yet that the application must stop first.
    };
}

void handle_exit_request(shell::AppHandle &, shell::ExitRequest &) {
    // The exit goes through, for the same reason.
}

}  // namespace quorix::desktop
