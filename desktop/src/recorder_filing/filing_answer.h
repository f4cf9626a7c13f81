// Judging the workspace service's answer to a filing request, once its whole body is in.
//
// The body must be one JSON value whatever the status; the status then decides. 409 with the reason
// "duplicate_meeting" at /error/details/reason means the service already holds this meeting: a success,
// reported as deduplicated with the local id and count. 401 and 403 ask the user to reconnect. Any other
// status outside 200-299 (a redirect included, since none is followed) fails with the service's message at
// /error/message, or our own, followed by the status. A 2xx answer must carry a receipt
// {"data": {"meetingId", "segmentCount"}} naming exactly the local meeting and its number of segments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "recorder_filing/recorder_filing_service.h"

namespace quorix::recorder_filing {

// What the answer is checked against: the meeting as sent, and the profile it was sent for.
struct FiledMeeting {
    std::string meeting_id;
    std::uint64_t segment_count = 0;
    std::string workspace_id;
    std::string workspace_label;
};

// The outcome (local_workspace_updated false) or the answer's error sentence.
Result<RecorderFilingResult> judge_filing_answer(long status, std::string_view body, const FiledMeeting &filed);

}  // namespace quorix::recorder_filing
