// Streaming one model file over HTTP(S) with libcurl, and the throttle that decides which progress steps
// are reported.
//
// The fetch hands the body to its caller chunk by chunk and never holds it whole. It knows the transfer's
// phases, so its errors already carry the user-facing prefix: no response yet ("Failed to start download"),
// a refused status ("Download failed with status: 404 Not Found"), a body that broke off or stalled ("Failed
// to read chunk"). Errors of the caller's own callbacks pass through unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace veska::whisper {

struct FetchSettings {
    // A transfer that moves no byte for this long fails.
    std::chrono::milliseconds stall_limit{60'000};
    // Plain http (for the request and its redirects) is allowed only for a loopback base address.
    bool allow_plain_http = false;
};

struct FetchCallbacks {
    // A final 2xx response has arrived; `content_length` is absent when the response gives none.
    std::function<quorix::Status(std::optional<std::uint64_t> content_length)> on_response;
    std::function<quorix::Status(std::span<const char> chunk)> on_chunk;
};

quorix::Status fetch(const std::string &url, const FetchSettings &settings, const FetchCallbacks &callbacks);

// "404 Not Found": the code and its standard reason phrase (the code alone when it has none).
std::string http_status_text(long code);

// Whether a base address names this machine: http://127.0.0.1:port, http://[::1]:port or localhost.
bool is_loopback_address(const std::string &url);

// Progress of one download in whole percent. A step is reported when it is at least one percent above the
// last report, when it is exactly 100, or when `interval` has passed since the last report.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    ProgressThrottle(std::uint64_t expected_total, std::chrono::milliseconds interval, Clock::time_point now)
        : expected_total_(expected_total), interval_(interval), last_report_time_(now) {}

    // Adds a chunk; answers the percentage to report, if any (and counts it as reported).
    std::optional<std::uint8_t> add(std::uint64_t bytes, Clock::time_point now);

    std::uint64_t received() const { return received_; }
    std::uint64_t expected_total() const { return expected_total_; }

private:
    std::uint64_t expected_total_;  // 0: unknown
    std::chrono::milliseconds interval_;
    std::uint64_t received_ = 0;
    std::uint8_t last_reported_ = 0;
    Clock::time_point last_report_time_;
};

}  // namespace veska::whisper
