// The developer browser service: a separate program shipped in the application's resources that developer
// mode starts beside the runtime, on a loopback port of its own, with a bearer token of its own.
//
// Its start finds the program (two override variables, or the resource folder), hands it its port, token and
// browsers folder through its environment, echoes both of its streams to our standard error with
// "quorix-browser: " after redacting its token, gives it a watchdog and then polls its unauthenticated
// GET /health until it answers 200. The polls never go through a proxy: the service lives on this machine.
// The poll is bounded by a number of attempts, not by a clock; a service that exits while being polled is
// reported with its exit status at the next attempt.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "runtime/child_shutdown.h"

namespace quorix::runtime {

inline constexpr const char *kBrowserServiceOverrideVariable = "QUORIX_BROWSER_SERVICE_RUNTIME";
inline constexpr const char *kBrowserRootOverrideVariable = "QUORIX_BROWSER_RUNTIME_ROOT";

struct BrowserRuntimePaths {
    std::filesystem::path executable;
    std::filesystem::path browsers;
};

// With QUORIX_BROWSER_SERVICE_RUNTIME set, that file and QUORIX_BROWSER_RUNTIME_ROOT as the browsers folder
// (both absolute and existing; the root is required then). Otherwise
// "browser-runtime/payload/service/quorix-browser-service" and "browser-runtime/payload/browsers" in the
// resource folder; QUORIX_BROWSER_RUNTIME_ROOT alone is ignored.
Result<BrowserRuntimePaths> browser_runtime_paths(const std::function<Result<std::filesystem::path>()> &resource_directory);

struct BrowserStartOptions {
    std::function<Result<std::filesystem::path>()> resource_directory;
    int ready_attempts = 300;                                   // health polls before giving up
    std::chrono::milliseconds ready_interval{100};              // after each poll that did not answer 200
    std::chrono::milliseconds health_timeout{std::chrono::seconds(1)};  // each poll, whole
    std::chrono::milliseconds cleanup_grace{std::chrono::seconds(3)};   // when it never became ready
    std::chrono::milliseconds watchdog_wait{std::chrono::seconds(2)};
    int echo_fd = STDERR_FILENO;
};

// Starts the service and waits for its readiness. Errors are one sentence each ("Quorix Developer Browser
// stopped before becoming ready (exit status: 3)", "Quorix Developer Browser did not become ready in 30
// seconds", ...); on every error the service has ended or is killed as its handle goes.
async::Task<Result<BrowserProcess>> launch_browser_sidecar(BrowserStartOptions options);

}  // namespace quorix::runtime
