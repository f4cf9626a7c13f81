#include "async_runtime/async_mutex.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

namespace quorix::async {

namespace {
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
}

// One waiting task. `granted` is set under the mutex's state lock when the lock is handed to it; the channel
// (capacity 1, so the hand-over never waits for the receiver) wakes the task.
struct AsyncMutex::Waiter {
    explicit Waiter(const asio::any_io_executor &executor) : signal(executor, 1) {}
    Signal signal;
    bool granted = false;
    bool taken = false;
};

AsyncMutex::Guard &AsyncMutex::Guard::operator=(Guard &&other) noexcept {
    if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::release() {
    if (auto *mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
}

std::size_t AsyncMutex::waiting() {
    std::lock_guard lock(state_mutex_);
    return waiters_.size();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(state_mutex_);
        if (!locked_) {
            locked_ = true;
            co_return Guard(this);
        }
        waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
        waiters_.push_back(waiter);
    }
    // Runs when the task ends here, however it ends: a task destroyed or cancelled while waiting must not keep
    // its place in the queue, nor a lock that was handed to it.
    struct Abandon {
        AsyncMutex *mutex;
        std::shared_ptr<Waiter> waiter;
        ~Abandon() {
            if (waiter) mutex->abandon(waiter);
        }
    } abandon{this, waiter};

    boost::system::error_code ec;
    co_await waiter->signal.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    {
        std::lock_guard lock(state_mutex_);
        if (waiter->granted) {
            waiter->taken = true;
            abandon.waiter.reset();
            co_return Guard(this);
        }
    }
    // Woken without the lock: only a cancellation does that. The Abandon step removes the waiter.
    throw boost::system::system_error(ec ? ec : asio::error::operation_aborted);
}

void AsyncMutex::unlock() {
    std::lock_guard lock(state_mutex_);
    while (!waiters_.empty()) {
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        next->granted = true;
        if (next->signal.try_send(boost::system::error_code{})) return;
        // The waiter's channel is closed: its task is gone. Give the lock to the next one.
        next->granted = false;
    }
    locked_ = false;
}

void AsyncMutex::abandon(const std::shared_ptr<Waiter> &waiter) {
    bool pass_on = false;
    {
        std::lock_guard lock(state_mutex_);
        if (waiter->granted && !waiter->taken) {
            pass_on = true;
        } else {
            std::erase(waiters_, waiter);
        }
    }
    if (pass_on) unlock();
}

}  // namespace quorix::async
