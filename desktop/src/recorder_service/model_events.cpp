/*
 * Builds the installation progress objects sent to the recorder page, and thins out a download's
 * byte counts so that small chunks do not flood the page.
 */
#include "recorder_service/model_events.h"

#include "recorder_service/engine_output.h"

#include <limits>
#include <string>

namespace quorix::recorder {

void emit_model_install(events::EventSink *events, std::string_view state, std::uint64_t downloaded,
                        std::uint64_t total) {
    if (events == nullptr) return;
    // Object members come out in key order: "event", "payload", "v"; inside, "downloaded_bytes", "state",
    // "total_bytes".
    nlohmann::json payload = nlohmann::json::object();
    payload["downloaded_bytes"] = downloaded;
    payload["state"] = std::string(state);
    payload["total_bytes"] = total;
    nlohmann::json object = nlohmann::json::object();
    object["event"] = "model.install";
    object["payload"] = std::move(payload);
    object["v"] = 0u;
    events->emit_to(kRecorderWindow, kEngineEventName, object);
}

bool DownloadProgress::should_report(std::uint64_t received, Clock::time_point now) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Clamped before the multiplication, since an overflow would wrap round to a small percentage.
    const std::uint64_t scaled = received > kMax / 100 ? kMax : received * 100;
    const std::uint64_t percent = total_ == 0 ? 100 : scaled / total_;
    // With a total of 200, 2 bytes give 1 percent and are reported; 3 bytes still give 1 and wait
    // until 2 s after that report. A total of 0 counts as 100 percent, which avoids dividing by
    // zero.
    if (percent <= last_percent_ && now - last_time_ < kPause) return false;
    last_percent_ = percent;
    last_time_ = now;
    return true;
}

}  // namespace quorix::recorder
