// The test side of stub-qelm-runtime (stub_qelm_runtime.cpp documents its modes and variables): where the
// program is, the variables that point its report and event log into a test's folder, and reading them back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorix::testing {

// The lines of a stub's event file so far (none when it does not exist yet).
inline std::vector<std::string> file_lines(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

inline std::filesystem::path stub_runtime_program() { return std::filesystem::path(QUORIX_BIN_DIR) / "stub-qelm-runtime"; }

class StubRuntimeFiles {
public:
    explicit StubRuntimeFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}

    std::filesystem::path report_path() const { return dir_ / "stub-report.json"; }
    std::filesystem::path events_path() const { return dir_ / "stub-events"; }

    // QUORIX_STUB_REPORT, QUORIX_STUB_EVENTS and, when given, QUORIX_STUB_MODE.
    std::map<std::string, std::string> environment(const std::string &modes = "") const {
        std::map<std::string, std::string> out{{"QUORIX_STUB_REPORT", report_path().string()},
                                               {"QUORIX_STUB_EVENTS", events_path().string()}};
        if (!modes.empty()) out["QUORIX_STUB_MODE"] = modes;
        return out;
    }

    // The report, once the stub has written it.
    std::optional<nlohmann::json> report() const {
        std::ifstream in(report_path(), std::ios::binary);
        if (!in) return std::nullopt;
        return nlohmann::json::parse(in, nullptr, false);
    }
    pid_t pid() const {
        const auto r = report();
        return r && r->contains("pid") ? r->at("pid").get<pid_t>() : -1;
    }

    // The event lines so far ("term", "request GET /?token=...").
    std::vector<std::string> events() const { return file_lines(events_path()); }

private:
    std::filesystem::path dir_;
};

}  // namespace quorix::testing
