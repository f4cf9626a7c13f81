// The parameter records of the protocol's methods and their decoders.
//
// Each decoder reads a record from a request's `params` value (null when the request has none) with the
// common record reader (json/record_reader.h) and answers nullopt when the record cannot be read: a required
// member missing, null or of the wrong type, an integer with a fraction or out of its range, or a known
// member given twice. Members a record does not declare are ignored. "Optional" members may be absent or null
// alike; a member with a default may be absent but not null. The method decides what an unreadable record
// means (usually invalid_params, see messages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/strict_reader.h"

namespace veska::protocol {

using quorix::json::Value;

struct HelloParams {
    std::string client;
    std::string version;
};
std::optional<HelloParams> decode_hello_params(const Value &params);

// model.load and model.download.
struct ModelNameParams {
    std::string name;
};
std::optional<ModelNameParams> decode_model_name_params(const Value &params);

struct RecordingStartParams {
    std::optional<std::string> mic_device;     // absent: the default input
    std::optional<std::string> system_device;  // present with any value: also capture system audio
    std::string meeting_name;
    std::string workspace_id;
    std::optional<std::int64_t> started_at_utc_ms;  // absent: the time of the request
    std::optional<std::uint64_t> chunk_seconds;     // absent or 0: no live transcription
};
std::optional<RecordingStartParams> decode_recording_start_params(const Value &params);

struct MeetingGetParams {
    std::string id;
};
std::optional<MeetingGetParams> decode_meeting_get_params(const Value &params);

struct MeetingListParams {
    std::optional<std::uint32_t> limit;        // absent: the store's default
    std::optional<std::string> workspace_id;   // absent: every workspace
};
// Never fails: params that do not fit the record count as a record with both members absent.
MeetingListParams decode_meeting_list_params(const Value &params);

struct MeetingSetWorkspaceParams {
    std::string id;
    std::string workspace_id;
};
std::optional<MeetingSetWorkspaceParams> decode_meeting_set_workspace_params(const Value &params);

struct TranscribeParams {
    std::string id;
    std::optional<std::string> language;  // absent: detect
};
std::optional<TranscribeParams> decode_transcribe_params(const Value &params);

// One caption turn from the browser extension, relayed by the desktop application.
struct WireTurn {
    std::string speaker_name;
    std::optional<std::string> speaker_key;  // absent: the name serves as key
    bool is_local_user = false;
    std::int64_t start_utc_ms = 0;
    std::int64_t end_utc_ms = 0;

    bool operator==(const WireTurn &) const = default;
};

// caption.feed: all turns or none; one unreadable turn makes the whole record unreadable.
struct CaptionFeedParams {
    std::vector<WireTurn> turns;
};
std::optional<CaptionFeedParams> decode_caption_feed_params(const Value &params);

}  // namespace veska::protocol
