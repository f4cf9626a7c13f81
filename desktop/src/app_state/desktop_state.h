// The desktop application's one shared state: the long-lived services every page command, the orderly
// shutdown and the background tasks reach through the shell's state registry.
//
// Built complete by the setup step and registered once; afterwards nothing replaces a field or the record.
// Each service guards its own mutable parts with its own locks, so the record is shared between threads
// freely. The shared pointers let the long-running holders (the main window's close handler, the browser
// link and its listener) keep a service alive without the registry; all of them end with the process.
#pragma once

#include "auth/authorization_service.h"
#include "browser_link/browser_link.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_service/recorder_service.h"
#include "runtime/supervisor.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorix::desktop {

// The shutdown state: moves only 0 → 1 → 2, with atomic operations.
using ShutdownState = std::atomic<std::uint8_t>;
inline constexpr std::uint8_t kRunning = 0;
inline constexpr std::uint8_t kShuttingDown = 1;
inline constexpr std::uint8_t kShutdownDone = 2;

// Fields in declared order.
struct DesktopState {
    // The account API client, held here alone (it cannot be copied or moved, so it sits behind the pointer).
    const std::shared_ptr<auth::AuthorizationService> authorization;
    // The holder of the one running workspace runtime; the main window's close handler holds it too.
    const std::shared_ptr<runtime::RuntimeSupervisor> runtime_supervisor;
    const std::shared_ptr<recorder::RecorderService> recorder_service;
    const std::shared_ptr<browser_link::BrowserLink> browser_link;
    const recorder_filing::RecorderFilingService filing_service;
    const std::shared_ptr<ShutdownState> shutdown_state;
};

}  // namespace quorix::desktop
