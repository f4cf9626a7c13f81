// Test helpers about processes: whether a process still exists (a zombie counts: it has not been reaped),
// which processes are children of the test, and waiting for a condition with a time limit instead of
// sleeping for a fixed time.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quorix::testing {

// True while the process exists, a zombie included.
inline bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The processes whose parent is `owner`, zombies included.
inline std::vector<pid_t> child_processes_of(pid_t owner) {
    std::vector<pid_t> out;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold spaces and parentheses, so read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == owner)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// The processes whose parent is this test process, zombies included.
inline std::vector<pid_t> child_processes() { return child_processes_of(::getpid()); }

// Polls `condition` until it holds or `limit` passes; returns its last answer.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace quorix::testing
