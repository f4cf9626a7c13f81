// Ending a child of the runtime supervisor: TERM, a grace period, then KILL, and its watchdog after it.
//
// Every wait is on the child's exit through the process module, so no thread is held while a child takes its
// grace. A child that has already ended (and been reaped) is not signalled at all: its process id may belong
// to another process by now.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "process/child.h"

namespace quorix::runtime {

// SIGTERM, then at most `grace` for the child to end, then SIGKILL and a wait without limit; then the
// watchdog (`stop_watchdog` with `watchdog_wait`). Errors: "Could not finish shutting down {name}: {error}"
// when waiting fails, "Could not stop {name}: {error}" when the kill or the wait after it fails (the watchdog
// is then left to end by itself once the child is gone).
async::Task<Status> shutdown_child(process::Child &child, std::optional<process::Child> &watchdog, std::string name,
                                   std::chrono::milliseconds grace,
                                   std::chrono::milliseconds watchdog_wait = std::chrono::seconds(2));

// A running developer browser service, as the developer launch records it: destroying it kills the
// service at once (its handle kills on destruction); its watchdog is left to end by itself.
struct BrowserProcess {
    process::Child child;
    std::optional<process::Child> watchdog;
    std::string base_url;  // "http://127.0.0.1:{port}", no trailing slash
    std::string token;
};

// `shutdown_child` for the service, named "Quorix Developer Browser".
async::Task<Status> shutdown_browser_process(BrowserProcess &browser, std::chrono::milliseconds grace,
                                             std::chrono::milliseconds watchdog_wait = std::chrono::seconds(2));

}  // namespace quorix::runtime
