// How the application ends, whatever asks it to: the main window's close handler and the run-event handler
// (exit requests: the menu's Quit and Ctrl+Q, SIGTERM, SIGINT and SIGHUP, the last window closing, and the
// shell's own exit call) lead to one orderly shutdown.
//
// The shutdown state of `DesktopState` picks the one handler invocation that performs it: a compare-and-swap
// from running to shutting down. That invocation stops the workspace runtime (with its developer companions),
// then the engine, stores done and asks the shell to exit with status 0; the exit request this raises finds
// the state done and goes through. Every close or exit request before that is vetoed, so the main window
// stays until the process goes. A runtime stop error is printed as "quorix: {error}" and changes nothing else.
//
// The handlers run on the main thread, which blocks on each stop while the stop runs on the shared
// asynchronous runtime: neither stop may need the main thread (events to pages are posted, never awaited).
// Only the main window's close is intercepted; the recorder window closes on its own.
#pragma once

#include "app_state/desktop_state.h"
#include "shell/shell.h"

namespace quorix::desktop {

// The main window's close handler. It holds its own copies of the shutdown state, the runtime supervisor and
// the recorder service of `state`.
shell::CloseHandler main_window_close_handler(const DesktopState &state);

// The run-event handler's exit request. It reaches the services through the state registry; before the setup
// step has registered `DesktopState` nothing runs yet, and the exit goes through.
void handle_exit_request(shell::AppHandle &app, shell::ExitRequest &request);

}  // namespace quorix::desktop
