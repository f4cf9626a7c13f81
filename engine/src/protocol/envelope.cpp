/*
 * Turns one line of protocol text into a Request or a refusal, and gives error codes and the
 * engine.ready payload their wire form. read_request parses the text once and reads the members
 * through a Fields bound to one Decoding, which is asked for faults after the last read. On a
 * fault the same parsed value is searched again for an id to put in the refusal.
 */
#include "protocol/envelope.h"

#include <optional>

#include "json/record_reader.h"

namespace veska::protocol {

using quorix::json::Value;

std::string_view wire_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::DeviceUnavailable: return "device_unavailable";
        case ErrorCode::PermissionDenied: return "permission_denied";
        case ErrorCode::ModelNotLoaded: return "model_not_loaded";
        case ErrorCode::ModelDownloadFailed: return "model_download_failed";
        case ErrorCode::RecordingActive: return "recording_active";
        case ErrorCode::NoActiveRecording: return "no_active_recording";
        case ErrorCode::MeetingNotFound: return "meeting_not_found";
        case ErrorCode::WorkspaceUnknown: return "workspace_unknown";
        case ErrorCode::StorageFull: return "storage_full";
        case ErrorCode::ClockUnsynced: return "clock_unsynced";
        case ErrorCode::ProtocolVersionMismatch: return "protocol_version_mismatch";
        case ErrorCode::InvalidParams: return "invalid_params";
        case ErrorCode::NotImplemented: return "not_implemented";
        case ErrorCode::Internal: return "internal";
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // when a new code lacks a name.
    return "internal";
}

namespace {

// The id a lenient reading of the line sees: the last `id` member of an object, when it is a string.
std::string fallback_id(const std::optional<Value> &line) {
    if (!line || !line->is_object()) return "";
    // The last member decides even when it is unusable: {"id":"a","id":7} gives "", not "a".
    const Value *id = line->last("id");
    if (!id || !id->as_string()) return "";
    return *id->as_string();
}

}  // namespace

quorix::Result<Request, InvalidEnvelope> read_request(std::string_view text) {
    std::optional<Value> line = quorix::json::parse(text);
    auto invalid = [&] { return quorix::fail(InvalidEnvelope{fallback_id(line)}); };
    if (!line) return invalid();

    quorix::json::Decoding decoding;
    quorix::json::Fields fields(decoding, *line);
    Request request;
    request.v = fields.u32("v");
    request.id = fields.text("id");
    request.method = fields.text("method");
    const Value *params = fields.value("params");
    // Comes after all four reads, so a fault in any of them refuses the line: {"v":0,"id":"a"} has
    // no method and is refused with fallback id "a".
    if (!decoding.ok()) return invalid();
    if (params) request.params = *params;
    return request;
}

nlohmann::json capabilities_json() {
    auto list = nlohmann::json::array();
    for (std::string_view capability : kCapabilities) list.push_back(capability);
    return list;
}

nlohmann::json to_json(const EngineReadyPayload &payload) {
    return {{"protocol_version", payload.protocol_version},
            {"engine_version", payload.engine_version},
            {"capabilities", capabilities_json()}};
}

}  // namespace veska::protocol
