/*
 * Hands texts from sending threads to one connection's writer, with a mutex guarding the texts and
 * the closed flag. The wake-up runs after the lock is released, so a wake function may call back
 * into the queue without deadlock.
 */
#include "browser_link/outgoing_queue.h"

namespace quorix::browser_link {

bool OutgoingQueue::push(std::string text) {
    {
        std::lock_guard guard(mutex_);
        if (closed_) return false;
        texts_.push_back(std::move(text));
    }
    notify();
    return true;
}

std::optional<std::string> OutgoingQueue::try_pop() {
    std::lock_guard guard(mutex_);
    if (texts_.empty()) return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
}

bool OutgoingQueue::closed() const {
    std::lock_guard guard(mutex_);
    return closed_;
}

void OutgoingQueue::close() {
    {
        std::lock_guard guard(mutex_);
        // Both ends may close the queue; only the first close wakes the writer.
        if (closed_) return;
        closed_ = true;
    }
    notify();
}

void OutgoingQueue::notify() const {
    if (wake_) wake_();
}

QueueSender &QueueSender::operator=(QueueSender &&other) noexcept {
    if (this != &other) {
        // Replacing the pointer alone would leave the old queue's writer waiting.
        if (queue_) queue_->close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

QueueSender::~QueueSender() {
    if (queue_) queue_->close();
}

}  // namespace quorix::browser_link
