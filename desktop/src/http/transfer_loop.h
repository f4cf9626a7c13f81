// The thread that drives every transfer of one client through a libcurl multi handle. Tasks hand it work
// through a command queue (start, resume a paused body, abort) and learn of progress through each transfer's
// shared state; libcurl itself is only ever touched on this thread.
#pragma once

#include <memory>

#include "base/result.h"
#include "http/client.h"
#include "http/transfer.h"

namespace quorix::http {

class TransferLoop {
public:
    // Body bytes held for a reader before the transfer pauses.
    static constexpr std::size_t kWindow = 1 << 20;

    static Result<std::shared_ptr<TransferLoop>> start(const ClientOptions &options);
    // Stops the thread and ends the transfers still running. Runs only once no task can wait on them any more.
    ~TransferLoop();
    TransferLoop(const TransferLoop &) = delete;
    TransferLoop &operator=(const TransferLoop &) = delete;

    void submit(Request request, std::shared_ptr<Transfer> transfer);
    void resume(std::shared_ptr<Transfer> transfer);
    void abort(std::shared_ptr<Transfer> transfer);

    struct Impl;

private:
    explicit TransferLoop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorix::http
