// A stand-in for the application's main thread in tests: closures posted from any thread run in order on one
// thread of its own. It can also refuse to schedule them, or drop them unrun, as a shell that is going away
// would.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "computer_service/state.h"

namespace quorix::testing {

class TestMainThread {
public:
    enum class Mode { Run, Refuse, Drop };

    TestMainThread() : thread_([this] { loop(); }) {}
    ~TestMainThread() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    computer::PostToMain poster() {
        return [this](std::function<void()> closure) -> Status {
            std::lock_guard lock(mutex_);
            if (mode_ == Mode::Refuse) return fail("the application is shutting down");
            if (mode_ == Mode::Drop) return {};  // the closure goes unrun
            queue_.push_back(std::move(closure));
            wake_.notify_all();
            return {};
        };
    }

    void set_mode(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }

    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto closure = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            closure();
            closure = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    Mode mode_ = Mode::Run;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace quorix::testing
