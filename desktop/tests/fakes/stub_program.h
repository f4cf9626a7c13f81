// What the stub programs (the runtime's and the developer browser's stand-ins) share: reading their
// variables, writing whole, their comma-separated modes, and the report of how they were started.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

extern char **environ;

namespace quorix::stub {

inline std::optional<std::string> env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

inline void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The non-empty items of the comma-separated list in `variable`.
inline std::set<std::string> modes(const char *variable) {
    std::set<std::string> out;
    std::stringstream list(env(variable).value_or(""));
    std::string mode;
    while (std::getline(list, mode, ',')) {
        if (!mode.empty()) out.insert(mode);
    }
    return out;
}

// "pid", "args" (without the program name), "cwd" and "env" (every variable).
inline nlohmann::json start_report(int argc, char **argv) {
    nlohmann::json report;
    report["pid"] = ::getpid();
    report["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) report["args"].push_back(argv[i]);
    std::error_code ec;
    report["cwd"] = std::filesystem::current_path(ec).string();
    report["env"] = nlohmann::json::object();
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        report["env"][std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    return report;
}

// Writes the report whole (renamed into place); bytes that are not UTF-8 become U+FFFD.
inline void write_report(const std::string &path, const nlohmann::json &report) {
    const std::string staged = path + ".partial";
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::error_code ec;
    std::filesystem::rename(staged, path, ec);
}

}  // namespace quorix::stub
