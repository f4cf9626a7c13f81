// A value that only the holder of its AsyncMutex may touch: the lock hands out access together with the
// guard, so the value cannot be reached without holding the lock, and waiters are served in arrival order.
#pragma once

#include "async_runtime/async_mutex.h"

namespace quorix::async {

template <class T>
class Guarded {
public:
    class Access {
    public:
        T &operator*() const { return *value_; }
        T *operator->() const { return value_; }

    private:
        friend class Guarded;
        Access(AsyncMutex::Guard guard, T *value) : guard_(std::move(guard)), value_(value) {}
        AsyncMutex::Guard guard_;
        T *value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Task<Access> lock() {
        auto guard = co_await mutex_.lock();
        co_return Access(std::move(guard), &value_);
    }
    // How many tasks wait for the lock now (for tests and diagnostics).
    std::size_t waiting() { return mutex_.waiting(); }

private:
    AsyncMutex mutex_;
    T value_{};
};

}  // namespace quorix::async
