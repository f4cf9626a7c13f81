// The test side of stub-browser-service (stub_browser_service.cpp documents its modes and variables): where
// the program is, the variables that point its report and event log into a test's folder, and reading them.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorix::testing {

inline std::filesystem::path stub_browser_program() {
    return std::filesystem::path(QUORIX_BIN_DIR) / "stub-browser-service";
}

class StubBrowserFiles {
public:
    // `events` may be shared with another stub's event file, to see the order of their events.
    explicit StubBrowserFiles(std::filesystem::path dir, std::optional<std::filesystem::path> events = std::nullopt)
        : dir_(std::move(dir)), events_(events ? *events : dir_ / "browser-events") {}

    std::filesystem::path report_path() const { return dir_ / "browser-report.json"; }
    std::filesystem::path events_path() const { return events_; }

    // QUORIX_STUB_BROWSER_REPORT and QUORIX_STUB_BROWSER_EVENTS.
    std::map<std::string, std::string> environment() const {
        return {{"QUORIX_STUB_BROWSER_REPORT", report_path().string()},
                {"QUORIX_STUB_BROWSER_EVENTS", events_path().string()}};
    }

    std::optional<nlohmann::json> report() const {
        std::ifstream in(report_path(), std::ios::binary);
        if (!in) return std::nullopt;
        return nlohmann::json::parse(in, nullptr, false);
    }

    std::vector<std::string> events() const {
        std::ifstream in(events_path(), std::ios::binary);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path events_;
};

}  // namespace quorix::testing
