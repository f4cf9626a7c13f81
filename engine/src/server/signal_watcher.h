// Termination signals (SIGTERM, SIGHUP, SIGINT) as an orderly end of the engine.
//
// The signals are blocked in every thread of the process (the entry point blocks them before it starts any)
// and taken by one thread of their own with sigwait, which interrupts the server loop's queue. The loop then
// ends as at the end of input: a running recording is stopped and its meeting completed before the engine
// exits. Nothing runs in a signal handler.
#pragma once

#include <memory>

#include "base/result.h"
#include "server/line_queue.h"
#include "threads/worker.h"

namespace veska::server {

// Blocks the termination signals in the calling thread, and so in every thread it starts afterwards.
void block_termination_signals();

// Starts the thread that turns each termination signal into an interruption of `queue`. It waits in sigwait
// for the rest of the process's life. Error: "cannot start the signal watcher: {reason}".
quorix::Result<threads::Worker> start_signal_watcher(std::shared_ptr<LineQueue> queue);

}  // namespace veska::server
