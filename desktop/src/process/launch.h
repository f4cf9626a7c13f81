// Launching desktop helpers (xdg-open, gtk-launch): a program found on PATH, run with our standard streams
// and our environment. Either nobody waits for it, and its exit is still reaped on the runtime so that no
// zombie stays, or the caller awaits its exit without holding a thread.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "process/child.h"

#include <string>
#include <vector>

namespace quorix::process {

// Starts the program and returns at once; the error is the system's reason when it cannot start.
Status launch_detached(const asio::any_io_executor &executor, const std::string &program,
                       const std::vector<std::string> &args);

// Starts the program and waits for its exit.
async::Task<Result<ExitStatus>> launch_and_wait(std::string program, std::vector<std::string> args);

}  // namespace quorix::process
