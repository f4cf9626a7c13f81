/*
 * Turns parsed JSON objects into extension messages, and application messages into compact JSON
 * text. On the way in, the "type" tag selects a variant, a field reader copies the values out and
 * remembers whether one failed, and a last check gives out the message or nothing. On the way out,
 * std::visit selects the overload that builds an ordered object, which is then dumped. The version
 * test stands apart from the read, so callers run it themselves.
 */
#include "browser_link/messages.h"

#include <nlohmann/json.hpp>

namespace quorix::browser_link {
namespace {

using json::Value;

// Reads the fields of one variant from an object. Each field is looked up by its last occurrence, as a
// parser that keeps one value per key would leave it; the first failure sticks.
class Fields {
public:
    // Keeps a reference, so the object must outlive the reader. The messages themselves hold
    // copies of their strings and do not depend on the object afterwards.
    explicit Fields(const Value &object) : object_(object) {}

    bool ok() const { return ok_; }

    template <class T>
    void required(std::string_view key, T &out) {
        // A missing key, a null and a value of the wrong type all count as the same failure.
        // Reading goes on after it, so the message may be half filled until finish discards it.
        const Value *value = object_.last(key);
        if (!value || value->is_null() || !convert(*value, out)) ok_ = false;
    }

    template <class T>
    void optional(std::string_view key, std::optional<T> &out) {
        const Value *value = object_.last(key);
        if (!value || value->is_null()) return;
        // Converting into a temporary leaves the field empty on failure. Absent and null are fine
        // here, but a present value of the wrong type, such as "captions_enabled": "yes", still
        // rejects the whole message.
        T converted{};
        if (!convert(*value, converted)) {
            ok_ = false;
            return;
        }
        out = std::move(converted);
    }

private:
    // The C++ type of the struct's field picks the overload, so changing a field's type in
    // messages.h also changes which JSON values are accepted for it.
    static bool convert(const Value &value, std::uint32_t &out) { return assign(value.as_u32(), out); }
    static bool convert(const Value &value, std::int64_t &out) { return assign(value.as_i64(), out); }
    static bool convert(const Value &value, bool &out) { return assign(value.as_bool(), out); }
    static bool convert(const Value &value, std::string &out) {
        const std::string *text = value.as_string();
        if (!text) return false;
        out = *text;
        return true;
    }
    template <class T>
    static bool assign(std::optional<T> got, T &out) {
        if (!got) return false;
        out = *got;
        return true;
    }

    const Value &object_;
    bool ok_ = true;
};

// Each variant must leave through here, since this is where a failure noted by the reader turns
// into an empty result.
template <class Message>
std::optional<ExtensionMessage> finish(const Fields &fields, Message message) {
    if (!fields.ok()) return std::nullopt;
    return ExtensionMessage(std::move(message));
}

// The schema version is only required to be an unsigned 32-bit integer here: a "pong" with version
// 2 is read successfully, and has_current_schema_version is what turns it down. An unknown type
// gives none.
std::optional<ExtensionMessage> read_variant(std::string_view type, const Value &object) {
    Fields f(object);
    if (type == "hello") {
        Hello m;
        f.required("schema_version", m.schema_version);
        f.required("pairing_token", m.pairing_token);
        return finish(f, std::move(m));
    }
    if (type == "meeting_detected") {
        MeetingDetected m;
        f.required("schema_version", m.schema_version);
        f.required("meeting_code", m.meeting_code);
        f.optional("captions_enabled", m.captions_enabled);
        f.optional("parse_health", m.parse_health);
        return finish(f, std::move(m));
    }
    if (type == "caption_turn") {
        CaptionTurn m;
        f.required("schema_version", m.schema_version);
        f.required("meeting_code", m.meeting_code);
        f.required("turn_id", m.turn_id);
        f.required("speaker_name", m.speaker_name);
        f.optional("speaker_key", m.speaker_key);
        f.optional("is_local_user", m.is_local_user);
        f.required("start_utc_ms", m.start_utc_ms);
        f.required("end_utc_ms", m.end_utc_ms);
        return finish(f, std::move(m));
    }
    if (type == "caption_state") {
        CaptionState m;
        f.required("schema_version", m.schema_version);
        f.optional("captions_enabled", m.captions_enabled);
        f.optional("parse_health", m.parse_health);
        return finish(f, std::move(m));
    }
    if (type == "meeting_ended") {
        MeetingEnded m;
        f.required("schema_version", m.schema_version);
        f.required("meeting_code", m.meeting_code);
        return finish(f, std::move(m));
    }
    if (type == "pong") {
        Pong m;
        f.required("schema_version", m.schema_version);
        return finish(f, std::move(m));
    }
    return std::nullopt;
}

// Keys in insertion order; dump escapes exactly the quotation mark, the reverse solidus and U+0000 to
// U+001F (the short forms where they exist, else \u00xx in lower case) and writes all else as UTF-8.
using Ordered = nlohmann::ordered_json;

// The order of the assignments is the order of the keys in the text. The "recording" key is
// written in both cases, as an object or as null.
Ordered object_of(const Welcome &m) {
    Ordered out;
    out["type"] = "welcome";
    out["schema_version"] = kSchemaVersion;
    out["app_version"] = kAppVersion;
    if (m.recording) {
        Ordered snapshot;
        snapshot["recording_id"] = m.recording->recording_id;
        snapshot["state"] = "started";
        snapshot["started_at_utc_ms"] = m.recording->started_at_utc_ms;
        out["recording"] = std::move(snapshot);
    } else {
        out["recording"] = nullptr;
    }
    return out;
}

Ordered object_of(const RecordingState &m) {
    Ordered out;
    out["type"] = "recording_state";
    out["state"] = m.state;
    out["recording_id"] = m.recording_id;
    out["started_at_utc_ms"] = m.started_at_utc_ms;
    return out;
}

Ordered object_of(const Error &m) {
    Ordered out;
    out["type"] = "error";
    out["message"] = m.message;
    return out;
}

}  // namespace

// A tag that is missing or not a string gives none, the same result as an unknown tag.
std::optional<ExtensionMessage> read_extension_message(const json::Value &message) {
    if (!message.is_object()) return std::nullopt;
    const Value *type = message.last("type");
    if (!type || !type->as_string()) return std::nullopt;
    return read_variant(*type->as_string(), message);
}

bool has_current_schema_version(const json::Value &message) {
    if (!message.is_object()) return false;
    const Value *version = message.last("schema_version");
    // A version that cannot be read as an unsigned integer compares unequal, so "1" gives false
    // just as 2 does.
    return version && version->as_u64() == std::uint64_t{kSchemaVersion};
}

// The overload is chosen at compile time, so a new alternative in AppMessage needs its own
// object_of before this builds.
std::string write_app_message(const AppMessage &message) {
    const Ordered object = std::visit([](const auto &m) { return object_of(m); }, message);
    // Every text here came out of a JSON parse or our own code, so it is valid UTF-8; replace keeps the dump
    // from throwing if that ever changes.
    return object.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace quorix::browser_link
