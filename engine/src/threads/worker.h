// How the engine starts a thread it owns: a Worker, with its stop flag.
//
// Every thread of the engine's own (the input reader, the capture mixer, the level emitter, the chunk
// transcriber) starts through Worker::spawn and is told to end through its StopFlag. The flag is an atomic
// that the owner sets with release ordering and the worker reads with acquire ordering. Setting it also cuts
// short the worker's sleep between rounds, so stopping never waits out a polling interval; a worker that
// sleeps elsewhere (the mixer waits for its producers) names a wake-up that the flag runs when it is set.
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
    explicit StopFlag(std::function<void()> wake = {}) : wake_other_(std::move(wake)) {}

    void request();
    bool requested() const { return stop_.load(std::memory_order_acquire); }
    // Sleeps for `interval` or until stop is requested; answers whether it was.
    bool sleep_for(std::chrono::nanoseconds interval) const;

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::function<void()> wake_other_;
};

class Worker {
public:
    // Starts `body` on a new thread with a fresh stop flag; `wake` runs whenever stop is requested. The error
    // is "cannot start the {name}: {the system's reason}".
    static quorix::Result<Worker> spawn(const std::string &name, std::function<void(const StopFlag &)> body,
                                        std::function<void()> wake = {});

    Worker(Worker &&) noexcept = default;
    Worker &operator=(Worker &&) noexcept;
    // A worker still running when its owner goes (the engine is ending) is told to stop and left to end with
    // the process; nobody waits for it.
    ~Worker();

    // Both do nothing on a worker that was moved from.
    void request_stop() {
        if (stop_) stop_->request();
    }
    // Waits for the thread to end; the flag must have been set first, unless the body ends by itself.
    void join();
    // The thread's handle, for measurements (its CPU clock).
    std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

private:
    Worker(std::thread thread, std::shared_ptr<StopFlag> stop) : thread_(std::move(thread)), stop_(std::move(stop)) {}
    void release();

    std::thread thread_;
    std::shared_ptr<StopFlag> stop_;
};

}  // namespace veska::threads
