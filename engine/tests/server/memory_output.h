// An Output that keeps its lines in memory, for tests of the writers, the dispatcher and the server loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/output.h"

namespace veska::server {

class MemoryOutput final : public Output {
public:
    // Lines after the first fail_after ones are refused like a closed pipe.
    explicit MemoryOutput(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}

    quorix::Status write_line(std::string line) override {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= fail_after_) return quorix::fail("cannot write to standard output: Broken pipe");
        lines_.push_back(std::move(line));
        changed_.notify_all();
        return {};
    }
    quorix::Status flush() override { return {}; }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits until at least count lines were written; false at the limit.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    }

private:
    std::size_t fail_after_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace veska::server
