// Records of the engine's wire protocol that other modules share: the transcript segment (also the row
// shape of the meeting store) and the meeting summaries built from stored meetings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veska::protocol {

// A transcript segment on the wire and in the store. Times are milliseconds from the start of the
// recording; speaker id, label and confidence are omitted from the wire when absent.
struct TranscriptSegmentDto {
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::string> speaker_id;
    std::optional<std::string> speaker_label;
    std::optional<float> confidence;

    bool operator==(const TranscriptSegmentDto &) const = default;
};

struct MeetingSummary {
    std::string id;
    std::string title;
    std::int64_t created_at_utc_ms = 0;
    std::optional<std::string> workspace_id;
    std::optional<double> duration_s;

    bool operator==(const MeetingSummary &) const = default;
};

struct MeetingDetail {
    MeetingSummary meeting;
    std::vector<TranscriptSegmentDto> transcript;
    std::string audio_path;  // "" when the meeting has no recorded file

    bool operator==(const MeetingDetail &) const = default;
};

}  // namespace veska::protocol
