// What the stub programs (the runtime's and the developer browser's stand-ins) share: reading their
// variables, writing whole, their comma-separated modes, their events file with the TERM line, and the report
// of how they were started.
#pragma once

#include <fcntl.h>
#include <signal.h>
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

namespace events_detail {
inline int fd = -1;
inline bool ignore_term = false;
inline std::string_view term_line;
}  // namespace events_detail

// Opens the events file named by `variable`, if set, for the lines below.
inline void open_events(const char *variable) {
    if (const auto path = env(variable))
        events_detail::fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Appends one line to the events file.
inline void log_event(const std::string &event) {
    if (events_detail::fd >= 0) write_all(events_detail::fd, event + "\n");
}

inline void on_term(int) {
    const std::string_view line = events_detail::term_line;
    if (events_detail::fd >= 0) (void)!::write(events_detail::fd, line.data(), line.size());
    if (events_detail::ignore_term) return;
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
}

// From now on TERM appends `line` (a literal ending in a newline) to the events file and then ends the
// process as it would have, or, with `ignore`, is only logged.
inline void log_term(std::string_view line, bool ignore) {
    events_detail::term_line = line;
    events_detail::ignore_term = ignore;
    struct sigaction action = {};
    action.sa_handler = on_term;
    ::sigaction(SIGTERM, &action, nullptr);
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
