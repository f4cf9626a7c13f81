// The bodies of the recorder page's three commands, desktop_recorder_state, desktop_recorder_start and
// desktop_recorder_stop, as the command handler runs them.
//
// The handler owns what comes before a body: it decodes the page's arguments ("meetingName" a text,
// "microphoneDeviceId" and "speakerDeviceId" a text or null) and refuses any call that does not come from the
// recorder window's own page before the body runs. A body runs the service's operation and answers the JSON
// the page receives: the snapshot with its keys in their fixed order, or the engine's result object as the
// engine sent it; a failure is the service's sentence unchanged. `link` (the browser link in the application)
// hears of the recordings that start and end. The service is taken by shared pointer so that it outlives the
// task that runs the body.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "events/event_sink.h"
#include "recorder_service/recorder_service.h"
#include "recorder_service/recording_observer.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quorix::recorder {

async::Task<Result<nlohmann::ordered_json>> desktop_recorder_state(std::shared_ptr<RecorderService> service,
                                                                   std::shared_ptr<events::EventSink> events,
                                                                   std::shared_ptr<RecordingObserver> link);

async::Task<Result<nlohmann::ordered_json>> desktop_recorder_start(
    std::shared_ptr<RecorderService> service, std::shared_ptr<events::EventSink> events,
    std::shared_ptr<RecordingObserver> link, std::string meeting_name,
    std::optional<std::string> microphone_device_id, std::optional<std::string> speaker_device_id);

async::Task<Result<nlohmann::ordered_json>> desktop_recorder_stop(std::shared_ptr<RecorderService> service,
                                                                  std::shared_ptr<events::EventSink> events,
                                                                  std::shared_ptr<RecordingObserver> link);

}  // namespace quorix::recorder
