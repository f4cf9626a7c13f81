// The outer form of every line of the engine protocol: the request the engine reads, the error codes it
// answers with, the constants both sides check, and the payload of the first line, engine.ready.
//
// Reading is strict (see json/strict_reader.h): one JSON object per line, v/id/method of their exact types,
// a known member given twice refused. When a line is not a valid request, the reply still echoes the line's
// id if a lenient reading finds one, so the client can match the error to what it sent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/strict_reader.h"
#include "base/result.h"

namespace veska::protocol {

inline constexpr std::uint32_t kProtocolVersion = 0;
inline constexpr std::string_view kEngineVersion = "0.1.0";
inline constexpr std::array<std::string_view, 6> kCapabilities = {
    "store", "speakers", "transcribe", "capture-mic", "capture-system", "audio-levels"};

// The closed list of error codes, in their declared order.
enum class ErrorCode {
    DeviceUnavailable,
    PermissionDenied,
    ModelNotLoaded,
    ModelDownloadFailed,
    RecordingActive,
    NoActiveRecording,
    MeetingNotFound,
    WorkspaceUnknown,
    StorageFull,
    ClockUnsynced,
    ProtocolVersionMismatch,
    InvalidParams,
    NotImplemented,
    Internal,
};

std::string_view wire_name(ErrorCode code);

struct Request {
    std::uint32_t v = 0;
    std::string id;
    std::string method;
    quorix::json::Value params;  // null when the request has none
};

// Why a line is not a request: the reply goes to fallback_id, the line's own id when a lenient reading
// finds a string there, else "".
struct InvalidEnvelope {
    std::string fallback_id;
};

// Reads one line's text (already trimmed) as a Request. The version is not checked here: a request with
// another v is well formed and is answered with protocol_version_mismatch by the server loop.
quorix::Result<Request, InvalidEnvelope> read_request(std::string_view text);

struct EngineReadyPayload {
    std::uint32_t protocol_version = kProtocolVersion;
    std::string engine_version{kEngineVersion};
};

nlohmann::json to_json(const EngineReadyPayload &payload);

// The capability list as a JSON array (engine.ready and the engine.hello result carry the same list).
nlohmann::json capabilities_json();

}  // namespace veska::protocol
