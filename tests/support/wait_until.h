// Waiting in a test for a condition that another thread makes true: polled until it holds or a limit
// passes, so a test never sleeps for a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quorix::testing {

// True as soon as `condition` holds; false when `limit` passed first.
inline bool wait_until(const std::function<bool()> &condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quorix::testing
