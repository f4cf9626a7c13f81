// The input reader thread: turns standard input into lines on a LineQueue, so the main thread can wait for
// a line and for idle time at once.
//
// A line runs up to and including "\n" (a last line without one is delivered at the end of input) and may
// be of any length. Input must be UTF-8: a line that is not ends the reader with a read error, as does a
// failed read. Nobody joins the thread: when the server loop ends first, dropping the worker tells the queue
// that nobody listens any more, and the thread may stay blocked in read(2) until the process exits.
#pragma once

#include <memory>

#include "base/result.h"
#include "server/line_queue.h"
#include "threads/worker.h"

namespace veska::server {

// Starts the reader on fd. The queue is closed when the reader stops (end of input, an error, or a receiver
// that stopped listening); stopping the worker stops the listening. Fails only when the thread cannot be
// started ("cannot start the standard input reader: {reason}").
quorix::Result<threads::Worker> start_input_reader(int fd, std::shared_ptr<LineQueue> queue);

}  // namespace veska::server
