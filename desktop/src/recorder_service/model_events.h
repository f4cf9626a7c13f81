// What the recorder page hears of the model installation: "model.install" objects on the same page event
// and window as the engine's own event lines, but without a "seq" (they are the desktop's, not the engine's):
//     {"event":"model.install","payload":{"downloaded_bytes":N,"state":S,"total_bytes":T},"v":0}
//
// During a download the byte count is reported once per whole-percent step, plus once after every 2 s in which
// the percentage stood still, so a full download sends about a hundred events whatever the chunk sizes are.
#pragma once

#include "events/event_sink.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quorix::recorder {

namespace install_state {
inline constexpr std::string_view kChecking = "checking";
inline constexpr std::string_view kCopying = "copying";
inline constexpr std::string_view kDownloading = "downloading";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kError = "error";
}  // namespace install_state

// Sends one "model.install" object to the recorder window; with no sink it reaches nobody.
void emit_model_install(events::EventSink *events, std::string_view state, std::uint64_t downloaded,
                        std::uint64_t total);

// The progress rule of a download, started at 0 bytes at `start` (the "downloading" event of the start is
// the caller's).
class DownloadProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPause{2};

    DownloadProgress(std::uint64_t total, Clock::time_point start) : total_(total), last_time_(start) {}

    // True when `received` bytes at `now` are to be reported; remembers the report.
    bool should_report(std::uint64_t received, Clock::time_point now);

private:
    std::uint64_t total_;
    std::uint64_t last_percent_ = 0;
    Clock::time_point last_time_;
};

}  // namespace quorix::recorder
