/*
 * Guards a deque and three state fields with one mutex. Senders change them under the lock and
 * signal after releasing it, so the woken receiver need not wait for the sender's lock. receive
 * sleeps until an item, a close or a signal is there, or its limit runs out.
 */
#include "server/line_queue.h"

namespace veska::server {

bool LineQueue::push(std::variant<std::string, ReadError> item) {
    {
        std::lock_guard lock(mutex_);
        if (!listening_) return false;
        items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
}

bool LineQueue::send_line(std::string line) { return push(std::move(line)); }

bool LineQueue::send_error(std::string message) { return push(ReadError{std::move(message)}); }

void LineQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
}

void LineQueue::interrupt(int signal) {
    {
        std::lock_guard lock(mutex_);
        interrupted_by_ = signal;
    }
    ready_.notify_one();
}

LineQueue::Received LineQueue::receive(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, limit, [&] { return !items_.empty() || closed_ || interrupted_by_ != 0; }))
        return Timeout{};
    // The order of checks sets the priority. interrupted_by_ is not reset here, so later calls
    // return Interrupted too.
    if (interrupted_by_ != 0) return Interrupted{interrupted_by_};
    if (items_.empty()) return Closed{};
    auto item = std::move(items_.front());
    items_.pop_front();
    if (auto *line = std::get_if<std::string>(&item)) return std::move(*line);
    return std::get<ReadError>(std::move(item));
}

void LineQueue::stop_listening() {
    std::lock_guard lock(mutex_);
    listening_ = false;
    // Frees what nobody will read; push refuses anything later.
    items_.clear();
}

}  // namespace veska::server
