// A window server for tests: the test sets the list it answers (or none), whether access is granted, and can
// make a listing fail (throw) or hold it until released, to play a slow or broken window server. Its input
// sessions play each step of an action as the test sets them and record the input they post.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "computer_service/input_session.h"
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

// How the fake input sessions answer, and what they saw.
struct FakeInput {
    bool reachable = true;                 // a session can be opened
    bool can_post = true;
    bool running = true;
    bool activation_refused = false;
    int inactive_checks = 0;               // is_active answers false this many times (-1: always)
    std::optional<computer::WindowRect> frame;  // none: the listed window's bounds
    int raise_error = 0;
    std::optional<computer::InputFailure> input_failure;
    bool input_throws = false;             // the input step ends without an answer
    // Seen:
    int active_checks = 0;
    std::vector<std::string> posted;       // "click X Y left|right", "key N", "type TEXT"
};

class FakeWindowSystem final : public computer::WindowSystem {
public:
    std::unique_ptr<computer::InputSession> open_input_session() override;

    // The input sessions' settings and records, under the fake's lock.
    template <class F>
    auto with_input(F f) {
        std::lock_guard lock(mutex_);
        return f(input_);
    }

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
    friend class FakeInputSession;

    std::mutex mutex_;
    std::condition_variable changed_;
    FakeInput input_;
    std::optional<std::vector<computer::WindowEntry>> windows_ = std::vector<computer::WindowEntry>{};
    bool access_ = true;
    bool throwing_ = false;
    bool holding_ = false;
    int listings_held_ = 0;
    int access_calls_ = 0;
    std::thread::id access_thread_;
};

class FakeInputSession final : public computer::InputSession {
public:
    explicit FakeInputSession(FakeWindowSystem &windows) : windows_(windows) {}

    bool can_post_events() override { return windows_.with_input([](FakeInput &in) { return in.can_post; }); }
    bool process_running(std::int32_t) override { return windows_.with_input([](FakeInput &in) { return in.running; }); }
    bool activate(std::uint32_t) override { return windows_.with_input([](FakeInput &in) { return !in.activation_refused; }); }
    bool is_active(std::uint32_t) override {
        return windows_.with_input([](FakeInput &in) {
            ++in.active_checks;
            return in.inactive_checks >= 0 && in.active_checks > in.inactive_checks;
        });
    }
    std::optional<computer::WindowRect> window_frame(std::uint32_t window) override {
        std::lock_guard lock(windows_.mutex_);
        if (windows_.input_.frame) return windows_.input_.frame;
        if (windows_.windows_)
            for (const auto &entry : *windows_.windows_)
                if (entry.number == window) return entry.bounds;
        return std::nullopt;
    }
    int raise(std::uint32_t) override { return windows_.with_input([](FakeInput &in) { return in.raise_error; }); }
    std::optional<computer::InputFailure> click(double x, double y, computer::MouseButton button) override {
        return post("click " + number(x) + " " + number(y) + (button == computer::MouseButton::Right ? " right" : " left"));
    }
    std::optional<computer::InputFailure> press_key(computer::KeyName key) override {
        return post("key " + std::to_string(static_cast<int>(key)));
    }
    std::optional<computer::InputFailure> type_text(std::string_view text) override {
        return post("type " + std::string(text));
    }

private:
    static std::string number(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }
    std::optional<computer::InputFailure> post(std::string event) {
        std::lock_guard lock(windows_.mutex_);
        if (windows_.input_.input_throws) throw std::runtime_error("the input thread went away");
        if (windows_.input_.input_failure) return windows_.input_.input_failure;
        windows_.input_.posted.push_back(std::move(event));
        return std::nullopt;
    }

    FakeWindowSystem &windows_;
};

inline std::unique_ptr<computer::InputSession> FakeWindowSystem::open_input_session() {
    if (!with_input([](FakeInput &in) { return in.reachable; })) return nullptr;
    return std::make_unique<FakeInputSession>(*this);
}

}  // namespace quorix::testing
