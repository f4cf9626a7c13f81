// What travels over the browser link: the messages the extension sends, the messages the application sends,
// and the exact rules by which each is read and written. Pure conversions, no state.
//
// Every message is one JSON object in one text frame, tagged by "type". Reading works on the object as the
// strict reader parsed it: a key given twice counts with its last value, keys the variant does not know are
// skipped, integers must be written without fraction or exponent and lie in their type's range, and null
// stands for absent only where a field is optional. The schema version rule (the top-level "schema_version"
// must be the integer 1) is tested on the parsed object by the caller, apart from the read, because each
// caller reports its failure in its own words. Writing puts the keys in a fixed order with no white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/strict_reader.h"

namespace quorix::browser_link {

inline constexpr std::uint32_t kSchemaVersion = 1;
// The application's version, as the welcome reports it.
inline constexpr std::string_view kAppVersion = "0.2.0-beta.7";

// Extension to application.
struct Hello {
    std::uint32_t schema_version = 0;
    std::string pairing_token;
    bool operator==(const Hello &) const = default;
};
struct MeetingDetected {
    std::uint32_t schema_version = 0;
    std::string meeting_code;
    std::optional<bool> captions_enabled;
    std::optional<std::string> parse_health;
    bool operator==(const MeetingDetected &) const = default;
};
struct CaptionTurn {
    std::uint32_t schema_version = 0;
    std::string meeting_code;
    std::string turn_id;
    std::string speaker_name;
    std::optional<std::string> speaker_key;
    std::optional<bool> is_local_user;
    std::int64_t start_utc_ms = 0;
    std::int64_t end_utc_ms = 0;
    bool operator==(const CaptionTurn &) const = default;
};
struct CaptionState {
    std::uint32_t schema_version = 0;
    std::optional<bool> captions_enabled;
    std::optional<std::string> parse_health;
    bool operator==(const CaptionState &) const = default;
};
struct MeetingEnded {
    std::uint32_t schema_version = 0;
    std::string meeting_code;
    bool operator==(const MeetingEnded &) const = default;
};
struct Pong {
    std::uint32_t schema_version = 0;
    bool operator==(const Pong &) const = default;
};
using ExtensionMessage = std::variant<Hello, MeetingDetected, CaptionTurn, CaptionState, MeetingEnded, Pong>;

// Application to extension.
struct RecordingSnapshot {
    std::string recording_id;
    std::int64_t started_at_utc_ms = 0;  // written with the state "started": only active recordings are shown
};
struct Welcome {
    std::optional<RecordingSnapshot> recording;  // written as null when none
};
struct RecordingState {
    std::string state;  // "started" or "stopped"
    std::string recording_id;
    std::int64_t started_at_utc_ms = 0;
};
struct Error {
    std::string message;
};
using AppMessage = std::variant<Welcome, RecordingState, Error>;

// The message a parsed object holds; none when it is not a valid extension message. The failure has no
// text: each caller words it.
std::optional<ExtensionMessage> read_extension_message(const json::Value &message);

// True when the object's top-level "schema_version" is the JSON integer 1 (not 1.0, not "1").
bool has_current_schema_version(const json::Value &message);

// The message's compact JSON text.
std::string write_app_message(const AppMessage &message);

}  // namespace quorix::browser_link
