/*
 * Gives the awaiting task the body of a response whose headers are in. next_chunk drains the queue
 * that the transfer thread fills and asks for a resume when that thread has paused; read_to_end
 * builds on it with a size limit. Destruction, move assignment and an exceeded limit go through
 * abandon, which ends a transfer still running.
 */
#include "http/client.h"

#include "http/transfer_loop.h"

namespace quorix::http {

Response::Response(std::shared_ptr<TransferLoop> loop, std::shared_ptr<Transfer> transfer)
    : loop_(std::move(loop)), transfer_(std::move(transfer)) {
    std::lock_guard lock(transfer_->mutex);
    status_ = transfer_->status;
    headers_ = transfer_->headers;
    content_length_ = transfer_->content_length;
}

Response &Response::operator=(Response &&other) noexcept {
    if (this != &other) {
        // The old transfer is ended before its pointers are overwritten. The moved-from object is
        // left with a null transfer, so its destructor does nothing.
        abandon();
        loop_ = std::move(other.loop_);
        transfer_ = std::move(other.transfer_);
        status_ = other.status_;
        headers_ = std::move(other.headers_);
        content_length_ = other.content_length_;
    }
    return *this;
}

Response::~Response() { abandon(); }

void Response::abandon() {
    if (!transfer_) return;
    {
        std::lock_guard lock(transfer_->mutex);
        if (transfer_->finished || transfer_->abandoned) return;
        transfer_->abandoned = true;
    }
    loop_->abort(transfer_);
}

async::Task<Result<std::optional<std::string>>> Response::next_chunk() {
    // Copies in the coroutine frame keep both alive across the wait.
    auto loop = loop_;
    auto transfer = transfer_;
    for (;;) {
        bool resume = false;
        {
            std::lock_guard lock(transfer->mutex);
            transfer->want_body = true;
            // Queued pieces go out before the end or a fault is reported, so the reader still gets
            // what arrived earlier.
            if (!transfer->chunks.empty()) {
                std::string chunk = std::move(transfer->chunks.front());
                transfer->chunks.pop_front();
                transfer->buffered -= chunk.size();
                co_return std::optional<std::string>(std::move(chunk));
            }
            if (transfer->finished) {
                if (transfer->error) co_return fail(*transfer->error);
                co_return std::optional<std::string>();
            }
            if (transfer->abandoned) co_return fail("the response was abandoned");
            // A resume is asked for only when the queue is empty, and once per pause; the thread
            // clears resume_requested when it handles the command.
            resume = transfer->paused && !transfer->resume_requested;
            if (resume) transfer->resume_requested = true;
        }
        if (resume) loop->resume(transfer);
        co_await transfer->wait();
    }
}

async::Task<Result<std::string, BodyError>> Response::read_to_end(std::size_t limit) {
    std::string body;
    for (;;) {
        auto chunk = co_await next_chunk();
        if (!chunk) co_return fail(BodyError{BodyError::Kind::Failed, chunk.error()});
        if (!chunk.value()) co_return body;
        // With a limit of 10 and 8 bytes held, 2 more are accepted and 3 more give TooLarge.
        if (body.size() + chunk.value()->size() > limit) {
            abandon();
            co_return fail(BodyError{BodyError::Kind::TooLarge, {}});
        }
        body += *chunk.value();
    }
}

}  // namespace quorix::http
