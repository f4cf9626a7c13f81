/*
 * Answers the recorder page's state, start and stop commands by passing them on to the service and
 * turning its results into ordered JSON. Each command hands over its event sink and observer,
 * awaits the service's task and returns either the converted value or the service's error
 * unchanged. No state is kept here between commands.
 */
#include "recorder_service/page_commands.h"

#include <utility>

namespace quorix::recorder {

// The coroutine holds its own share of the service, so the service outlives the awaited task even
// if the caller lets go of it.
async::Task<Result<nlohmann::ordered_json>> desktop_recorder_state(std::shared_ptr<RecorderService> service,
                                                                   std::shared_ptr<events::EventSink> events,
                                                                   std::shared_ptr<RecordingObserver> link) {
    auto stating = service->state(std::move(events), std::move(link));
    auto snapshot = co_await std::move(stating);
    if (!snapshot) co_return fail(snapshot.error());
    co_return to_json(*snapshot);
}

async::Task<Result<nlohmann::ordered_json>> desktop_recorder_start(
    std::shared_ptr<RecorderService> service, std::shared_ptr<events::EventSink> events,
    std::shared_ptr<RecordingObserver> link, std::string meeting_name,
    std::optional<std::string> microphone_device_id, std::optional<std::string> speaker_device_id) {
    // The name and the device ids go on unchecked, and an absent id stays absent, so handling them
    // is left to the service.
    auto starting = service->start(std::move(events), std::move(link), std::move(meeting_name),
                                   std::move(microphone_device_id), std::move(speaker_device_id));
    auto started = co_await std::move(starting);
    if (!started) co_return fail(started.error());
    co_return nlohmann::ordered_json(*started);  // the engine's object, its keys in the engine's (sorted) order
}

async::Task<Result<nlohmann::ordered_json>> desktop_recorder_stop(std::shared_ptr<RecorderService> service,
                                                                  std::shared_ptr<events::EventSink> events,
                                                                  std::shared_ptr<RecordingObserver> link) {
    auto stopping = service->stop(std::move(events), std::move(link));
    auto stopped = co_await std::move(stopping);
    if (!stopped) co_return fail(stopped.error());
    // Converted as in start: ordered_json keeps the order in which it receives the keys.
    co_return nlohmann::ordered_json(*stopped);
}

}  // namespace quorix::recorder
