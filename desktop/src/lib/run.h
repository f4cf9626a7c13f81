// The whole life of the desktop application `quorix-qelm-desktop`.
//
// `run` assembles the application on the webview shell (navigation hooks, single instance, the menu and its
// handler, the setup step, the command handler, the configuration with the main window) and turns the
// window event loop on the calling thread, the process's main thread, until the application exits. A start
// that cannot be built or set up says "Quorix desktop failed to initialize: {error}" on standard error and
// ends with status 1, leaving no window. A second start hands over to the running instance and ends with 0.
//
// Start-up starts no child process: the engine starts with the first recorder command, the workspace
// runtime with a launch command.
#pragma once

#include "lib/wiring.h"
#include "shell/shell.h"

#include <functional>

namespace quorix::desktop {

// What test programs built on the same wiring change; the program itself uses the defaults.
struct RunOptions {
    shell::PageResolver pages;               // none: the application's own pages
    shell::PageLoadHook observe_page_loads;  // told of every page load, after the application's own hook
    ServiceOptions services;                 // what the setup step builds the services from
    // Called on the main thread once the setup step has succeeded.
    std::function<void(shell::AppHandle &app)> after_setup;
};

// The run with these options; answers the process's exit status.
int run_application(RunOptions options);

// The run of the program: never returns, the process ends with the run's status.
[[noreturn]] void run();

}  // namespace quorix::desktop
