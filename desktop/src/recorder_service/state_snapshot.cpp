/*
 * Turns a snapshot into the page's JSON and reads two facts out of the engine's readiness payload.
 * The two readers accept any JSON value and fall back instead of failing; state() stores their
 * answers in the snapshot that to_json writes.
 */
#include "recorder_service/state_snapshot.h"

#include <algorithm>

namespace quorix::recorder {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string> &text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json devices_json(const std::vector<RecorderDevice> &devices) {
    // Starting from an explicit array makes an empty device list come out as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto &device : devices) out.push_back(to_json(device));
    return out;
}

}  // namespace

std::string engine_version_of(const nlohmann::json &ready) {
    if (ready.is_object()) {
        auto version = ready.find("engine_version");
        if (version != ready.end() && version->is_string()) return version->get<std::string>();
    }
    return "unknown";
}

bool supports_system_capture(const nlohmann::json &ready) {
    if (!ready.is_object()) return false;
    auto capabilities = ready.find("capabilities");
    if (capabilities == ready.end() || !capabilities->is_array()) return false;
    // Entries of other types are passed over: [7, "capture-system"] still gives true.
    return std::any_of(capabilities->begin(), capabilities->end(),
                       [](const nlohmann::json &entry) { return entry.is_string() && entry == "capture-system"; });
}

nlohmann::ordered_json to_json(const RecorderStateSnapshot &snapshot) {
    // ordered_json keeps keys in the order they are first assigned, so the order of the lines
    // below is the order the page receives.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["engineReady"] = snapshot.engine_ready;
    out["engineVersion"] = snapshot.engine_version;
    out["modelReady"] = snapshot.model_ready;
    out["modelSource"] = snapshot.model_source;
    out["modelError"] = text_or_null(snapshot.model_error);
    out["microphones"] = devices_json(snapshot.microphones);
    out["speakers"] = devices_json(snapshot.speakers);
    out["selectedMicrophoneId"] = text_or_null(snapshot.selected_microphone_id);
    out["selectedSpeakerId"] = text_or_null(snapshot.selected_speaker_id);
    out["microphonePermission"] = snapshot.microphone_permission;
    out["systemCaptureSupported"] = snapshot.system_capture_supported;
    out["recordingId"] = text_or_null(snapshot.recording_id);
    return out;
}

}  // namespace quorix::recorder
