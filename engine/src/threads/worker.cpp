/*
 * Runs a body on its own thread and lets the owner stop it through a StopFlag that both sides
 * share; dropping a Worker requests the stop and detaches instead of joining.
 */
#include "threads/worker.h"

#include <system_error>

namespace veska::threads {

void StopFlag::request() {
    {
        // Under the wait's lock, so a worker between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    if (wake_other_) wake_other_();
}

bool StopFlag::sleep_for(std::chrono::nanoseconds interval) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, interval, [this] { return requested(); });
}

quorix::Result<Worker> Worker::spawn(const std::string &name, std::function<void(const StopFlag &)> body,
                                     std::function<void()> wake) {
    auto stop = std::make_shared<StopFlag>(std::move(wake));
    try {
        // The thread holds its own reference to the flag, which must outlive the Worker after a
        // detach.
        std::thread thread([stop, body = std::move(body)] { body(*stop); });
        return Worker(std::move(thread), std::move(stop));
    } catch (const std::system_error &e) {
        return quorix::fail("cannot start the " + name + ": " + e.what());
    }
}

Worker &Worker::operator=(Worker &&other) noexcept {
    if (this != &other) {
        // Assigning over a joinable std::thread would terminate the process.
        release();
        thread_ = std::move(other.thread_);
        stop_ = std::move(other.stop_);
    }
    return *this;
}

Worker::~Worker() { release(); }

void Worker::join() {
    if (thread_.joinable()) thread_.join();
}

void Worker::release() {
    if (!thread_.joinable()) return;
    stop_->request();
    // The body may go on after this, so what it refers to must outlive the Worker.
    thread_.detach();
}

}  // namespace veska::threads
