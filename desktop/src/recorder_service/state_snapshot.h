// What the recorder page is told by the state command: whether engine and model are ready, the devices to
// choose from with the preselected ones, what the engine may capture, and the running recording.
//
// The snapshot is written with its keys in a fixed order and every key present (absent values as null), so
// the page never has to guess between "missing" and "none". Engine version and capture support come from
// the engine's readiness payload and fall back quietly ("unknown", false) when an engine leaves them out:
// they describe the engine, they do not decide whether it works.
#pragma once

#include "recorder_service/device_list.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorix::recorder {

struct RecorderStateSnapshot {
    bool engine_ready = true;  // a snapshot exists only for an engine that answered device.list
    std::string engine_version;
    bool model_ready = false;
    std::string model_source;  // the models folder, as display text
    std::optional<std::string> model_error;
    std::vector<RecorderDevice> microphones;
    std::vector<RecorderDevice> speakers;
    std::optional<std::string> selected_microphone_id;
    std::optional<std::string> selected_speaker_id;
    bool microphone_permission = false;
    bool system_capture_supported = false;
    std::optional<std::string> recording_id;
};

// The readiness payload's "engine_version" when it is a string, else "unknown".
std::string engine_version_of(const nlohmann::json &ready);
// Whether the readiness payload's "capabilities" is a list holding "capture-system".
bool supports_system_capture(const nlohmann::json &ready);

// The page's object: "engineReady", "engineVersion", ..., "recordingId", in that order.
nlohmann::ordered_json to_json(const RecorderStateSnapshot &snapshot);

}  // namespace quorix::recorder
