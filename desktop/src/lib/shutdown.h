// How the application ends: the main window's close handler and the run-event handler, sharing the
// shutdown state of `DesktopState`.
//
// Until the orderly shutdown joins (stopping the workspace runtime and the engine before the process goes),
// both let every request pass. The close handler already holds what that shutdown needs, taken from the new
// state by the setup step: the shutdown state, the runtime supervisor and the recorder service.
#pragma once

#include "app_state/desktop_state.h"
#include "shell/shell.h"

namespace quorix::desktop {

shell::CloseHandler main_window_close_handler(const DesktopState &state);

void handle_exit_request(shell::AppHandle &app, shell::ExitRequest &request);

}  // namespace quorix::desktop
