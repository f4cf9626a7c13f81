// Handing a window over to the workspace runtime that a launch started.
//
// The runtime's web interface needs its session cookie in the window's webview, and WebKit sends a
// SameSite=Strict cookie for 127.0.0.1 only with loads the application itself starts. So the hand-off checks
// the runtime's address and cookie, installs the cookie in the webviews' shared store, reads the store back
// to confirm it was kept, and only then starts a load of the runtime's bootstrap address. When that load has
// finished in the main window, the page-load hook (guard.h) loads the runtime's root, again as the
// application's own load. Nothing here stops the runtime: after a failure it keeps running until the next
// launch, stop or state command, and a cookie already installed stays installed.
//
// It runs in the launch command's task on the shared runtime; the cookie store and the navigation are
// carried out on the main thread while the task waits. It must never be awaited from the main thread.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "runtime/session_check.h"
#include "shell/cookies.h"
#include "shell/shell.h"

#include <string>

namespace quorix::navigation {

// Hands the window labelled `window_label` over to the runtime of `launch`. Success means the bootstrap load
// has begun. The errors are the sentences of messages.h and url/navigation_targets.h.
async::Task<Status> navigate_to_runtime(shell::AppHandle &app, std::string window_label, runtime::RuntimeLaunch launch);

// The same, with the cookie store given instead of the shell's (tests put a double in its place). The store
// must outlive the task.
async::Task<Status> navigate_to_runtime(shell::AppHandle &app, shell::CookieStore &cookies, std::string window_label,
                                        runtime::RuntimeLaunch launch);

}  // namespace quorix::navigation
