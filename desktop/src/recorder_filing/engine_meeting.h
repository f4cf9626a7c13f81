// The completed meeting as the engine's meeting.get answers it, read into the records filing works with.
//
// Members a record does not name are skipped; an optional member may be absent or null, both read as absent;
// a required one that is missing, repeated or of the wrong kind fails the read with the JSON reader's words
// and position, naming the record expected ("struct EngineMeeting"). The engine's audio path is not read:
// the recording itself never leaves the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorix::recorder_filing {

struct EngineMeeting {
    std::string id;
    std::string title;
    std::int64_t created_at_utc_ms = 0;  // milliseconds since the Unix epoch, UTC
    std::optional<std::string> workspace_id;
    std::optional<double> duration_s;
};

struct EngineTranscriptSegment {
    std::string text;
    std::int64_t start_ms = 0;  // from the recording's start
    std::int64_t end_ms = 0;
    std::optional<std::string> speaker_id;
    std::optional<std::string> speaker_label;
    std::optional<float> confidence;  // the engine's number narrowed to single precision
};

struct EngineMeetingDetail {
    EngineMeeting meeting;
    std::vector<EngineTranscriptSegment> transcript;
};

// The records in a meeting.get result, or the reader's description of the first fault.
Result<EngineMeetingDetail> read_meeting_detail(const nlohmann::json &result);

}  // namespace quorix::recorder_filing
