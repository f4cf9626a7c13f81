// A window server for tests: the test sets the list it answers (or none), whether access is granted, and can
// make a listing fail (throw) or hold it until released, to play a slow or broken window server.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "computer_service/window_system.h"

namespace quorix::testing {

// An ordinary window of another process: layer 0, shared, 800 x 600 at (10, 20).
inline computer::WindowEntry window_entry(std::uint32_t number, std::string owner, std::string title = "",
                                          std::int32_t pid = 4242) {
    computer::WindowEntry entry;
    entry.number = number;
    entry.owner_pid = pid == ::getpid() ? pid + 1 : pid;
    entry.layer = 0;
    entry.sharing_state = 1;
    entry.owner_name = std::move(owner);
    entry.title = std::move(title);
    entry.bounds = computer::WindowRect{10, 20, 800, 600};
    return entry;
}

class FakeWindowSystem final : public computer::WindowSystem {
public:
    bool screen_capture_access() override {
        std::lock_guard lock(mutex_);
        ++access_calls_;
        access_thread_ = std::this_thread::get_id();
        return access_;
    }

    std::optional<std::vector<computer::WindowEntry>> on_screen_windows() override {
        std::unique_lock lock(mutex_);
        ++listings_held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
        --listings_held_;
        if (throwing_) throw std::runtime_error("the window server went away");
        return windows_;
    }

    void set_windows(std::optional<std::vector<computer::WindowEntry>> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    void set_access(bool granted) {
        std::lock_guard lock(mutex_);
        access_ = granted;
    }
    void set_throwing(bool throwing) {
        std::lock_guard lock(mutex_);
        throwing_ = throwing;
    }
    // Listings wait from now on until release().
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until a listing is held; false when none is within the limit.
    bool wait_until_held(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return listings_held_ > 0; });
    }
    int access_calls() {
        std::lock_guard lock(mutex_);
        return access_calls_;
    }
    std::thread::id access_thread() {
        std::lock_guard lock(mutex_);
        return access_thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::vector<computer::WindowEntry>> windows_ = std::vector<computer::WindowEntry>{};
    bool access_ = true;
    bool throwing_ = false;
    bool holding_ = false;
    int listings_held_ = 0;
    int access_calls_ = 0;
    std::thread::id access_thread_;
};

}  // namespace quorix::testing
