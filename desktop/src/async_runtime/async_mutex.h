// An asynchronous mutex: one holder at a time, waiters served strictly in the order they asked, and a waiting
// task suspends instead of blocking its worker. The lock is held by a move-only guard and released when the
// guard goes; a waiter whose task is abandoned (destroyed, or cancelled by a time limit) before it took the
// lock passes the lock on, so no path leaves it held.
#pragma once

#include "async_runtime/runtime.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorix::async {

class AsyncMutex {
    struct Waiter;

public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept;
        ~Guard() { release(); }
        bool owns_lock() const { return mutex_ != nullptr; }
        void release();

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex *mutex) : mutex_(mutex) {}
        AsyncMutex *mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // Waits for the lock in arrival order.
    Task<Guard> lock();
    // Takes the lock only if it is free and nobody waits.
    std::optional<Guard> try_lock();
    // How many tasks wait for the lock now (for tests and diagnostics).
    std::size_t waiting();

private:
    void unlock();
    void abandon(const std::shared_ptr<Waiter> &waiter);

    std::mutex state_mutex_;
    bool locked_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quorix::async
