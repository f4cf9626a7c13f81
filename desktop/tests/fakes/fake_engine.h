// The test side of fake-veska-engine: a private folder with the script, the environment that makes the
// desktop start the fake (QUORIX_VESKA_ENGINE, FAKE_VESKA_SCRIPT) for the life of the object, and the fake's
// log read back as starts, arguments and input lines.
#pragma once

#include "temp_dir.h"

#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorix::testing {

class FakeEngine {
public:
    static std::filesystem::path program() { return std::filesystem::path(QUORIX_BIN_DIR) / "fake-veska-engine"; }

    explicit FakeEngine(const std::string &script_text = "ready\n") {
        script(script_text);
        ::setenv("QUORIX_VESKA_ENGINE", program().c_str(), 1);
        ::setenv("FAKE_VESKA_SCRIPT", script_path().c_str(), 1);
    }
    ~FakeEngine() {
        ::unsetenv("QUORIX_VESKA_ENGINE");
        ::unsetenv("FAKE_VESKA_SCRIPT");
    }
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;

    // Replaces the script; the next start reads it.
    void script(const std::string &text) { write_bytes(script_path(), text); }
    std::filesystem::path script_path() const { return dir_ / "script"; }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(script_path().string() + ".log", std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The entries of one kind ("start", "argv", "stdin", "exit"), without the kind.
    std::vector<std::string> entries(const std::string &kind) const {
        std::vector<std::string> out;
        for (const auto &line : log())
            if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
        return out;
    }
    std::vector<pid_t> starts() const {
        std::vector<pid_t> pids;
        for (const auto &pid : entries("start")) pids.push_back(static_cast<pid_t>(std::stol(pid)));
        return pids;
    }
    std::vector<std::string> stdin_lines() const { return entries("stdin"); }

private:
    TempDir dir_;
};

}  // namespace quorix::testing
