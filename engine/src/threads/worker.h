// A recording's worker thread and its stop flag.
//
// The flag is an atomic that the dispatcher sets with release ordering and the worker reads with acquire
// ordering. Setting it also cuts short the worker's sleep between rounds, so stopping a recording never
// waits out a polling interval.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"

namespace veska::threads {

class StopFlag {
public:
    void request();
    bool requested() const { return stop_.load(std::memory_order_acquire); }
    // Sleeps for `interval` or until stop is requested; answers whether it was.
    bool sleep_for(std::chrono::nanoseconds interval) const;

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
};

class Worker {
public:
    // Starts `body` on a new thread with a fresh stop flag. The error names `what` and the system's reason.
    static quorix::Result<Worker> spawn(const std::string &what, std::function<void(const StopFlag &)> body);

    Worker(Worker &&) noexcept = default;
    Worker &operator=(Worker &&) noexcept;
    // A worker still running when its owner goes (the engine is ending) is told to stop and left to end with
    // the process; nobody waits for it.
    ~Worker();

    void request_stop() { stop_->request(); }
    // Waits for the thread to end; the flag must have been set first.
    void join();

private:
    Worker(std::thread thread, std::shared_ptr<StopFlag> stop) : thread_(std::move(thread)), stop_(std::move(stop)) {}
    void release();

    std::thread thread_;
    std::shared_ptr<StopFlag> stop_;
};

}  // namespace veska::threads
