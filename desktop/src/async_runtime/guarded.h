// A value that only the holder of its asynchronous mutex may touch: the value is reached through the lock's
// guard, so no path reads or writes it without the lock.
#pragma once

#include "async_runtime/async_mutex.h"

#include <utility>

namespace quorix::async {

template <class T>
class AsyncGuarded {
public:
    class Locked {
    public:
        T &operator*() { return *value_; }
        T *operator->() { return value_; }

    private:
        friend class AsyncGuarded;
        Locked(AsyncMutex::Guard guard, T *value) : guard_(std::move(guard)), value_(value) {}
        AsyncMutex::Guard guard_;
        T *value_;
    };

    AsyncGuarded() = default;
    explicit AsyncGuarded(T value) : value_(std::move(value)) {}

    // Waits for the lock in arrival order (AsyncMutex).
    Task<Locked> lock() {
        auto guard = co_await mutex_.lock();
        co_return Locked(std::move(guard), &value_);
    }

private:
    AsyncMutex mutex_;
    T value_{};
};

}  // namespace quorix::async
