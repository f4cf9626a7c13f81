// The engine's fixed reply texts. Clients show them to users and tests compare them byte for byte, so
// they live in one place. The braces in the "requires" messages are part of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska::protocol::message {

inline constexpr std::string_view kInvalidEnvelope = "line is not a valid request envelope";

// invalid_params answers when a method's parameter record cannot be read.
inline constexpr std::string_view kHelloRequires = "hello requires {client, version}";
inline constexpr std::string_view kModelLoadRequires = "model.load requires {name}";
inline constexpr std::string_view kModelDownloadRequires = "model.download requires {name}";
inline constexpr std::string_view kRecordingStartRequires = "recording.start requires {meeting_name, workspace_id}";
inline constexpr std::string_view kMeetingGetRequires = "meeting.get requires {id}";
inline constexpr std::string_view kMeetingSetWorkspaceRequires = "meeting.set_workspace requires {id, workspace_id}";
inline constexpr std::string_view kMeetingTranscribeRequires = "meeting.transcribe requires {id}";
inline constexpr std::string_view kCaptionFeedRequires = "caption.feed requires turns";

inline std::string version_mismatch(std::uint32_t engine_version, std::uint32_t request_version) {
    return "engine speaks v" + std::to_string(engine_version) + ", request was v" + std::to_string(request_version);
}

// meeting_not_found, with the id as the request gave it.
// meeting.transcribe ("\u2014" is an em dash).
inline constexpr std::string_view kMeetingHasNoAudio = "meeting has no recorded audio";
inline constexpr std::string_view kNoModelLoaded =
    "no model loaded \u2014 call model.load first (model.download for a fresh model)";
inline constexpr std::string_view kWholeTranscriptNote =
    "v0 stores the whole transcript as one segment; per-VAD-chunk segmentation lands with the capture pipeline";

inline std::string meeting_does_not_exist(std::string_view id) {
    std::string text = "meeting ";
    text.append(id);
    text.append(" does not exist");
    return text;
}

inline std::string device_enumeration_failed(std::string_view error) {
    std::string text = "device enumeration failed: ";
    text.append(error);
    return text;
}

inline std::string method_not_available(std::string_view method) {
    std::string text = "method ";
    text.append(method);
    text.append(" is not available in this engine build");
    return text;
}

// Recording control.
inline constexpr std::string_view kRecordingActive = "a recording is already active";
inline constexpr std::string_view kNoActiveRecording = "no recording is active";
inline constexpr std::string_view kRecordingAlreadyInState = "recording is already in that state";

inline std::string cannot_start_capture(std::string_view error) {
    std::string text = "cannot start capture: ";
    text.append(error);
    return text;
}

// caption.feed.
inline constexpr std::string_view kCaptionsNeedRecording = "caption turns require an active recording";
inline constexpr std::string_view kRecordingPaused = "recording is paused";

// clock_unsynced, with the turn's times as received.
inline std::string caption_turn_outside_window(std::int64_t start_utc_ms, std::int64_t end_utc_ms) {
    return "caption turn " + std::to_string(start_utc_ms) + ".." + std::to_string(end_utc_ms) +
           " UTC is outside the recording window";
}

}  // namespace veska::protocol::message
