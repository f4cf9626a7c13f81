// Every sentence of transcript filing, in one place. Callers pass them on unchanged, and tests compare against
// these same names, so a sentence is changed here or nowhere. {status} is written by http::status_text
// ("409 Conflict", "599 <unknown status code>").
#pragma once

#include <string>
#include <string_view>

#include "base/sentence.h"

namespace quorix::recorder_filing::messages {

inline std::string could_not_prepare(std::string_view e) { return with_cause("Could not prepare workspace filing", e); }

// Reading the completed meeting.
inline constexpr std::string_view kNoCompletedMeeting = "Finish a recording before filing its transcript";

// The profile and the meeting.
inline constexpr std::string_view kProfileGone = "That Quorix workspace is no longer connected";
inline constexpr std::string_view kReconnectBeforeFiling = "Reconnect this workspace before filing a transcript";
inline constexpr std::string_view kReconnectToApprove = "Reconnect this workspace to approve transcript filing";
inline std::string invalid_local_transcript(std::string_view e) {
    return with_cause("The local transcript is invalid", e);
}
inline constexpr std::string_view kNoTranscript = "This recording has no transcript to file";
inline constexpr std::string_view kFiledElsewhere = "This recording has already been filed to another workspace";

// The address and the payload.
inline std::string invalid_api_address(std::string_view e) {
    return with_cause("The workspace API address is invalid", e);
}
inline constexpr std::string_view kInsecureApiAddress = "Workspace filing requires a secure Quorix API address";
inline constexpr std::string_view kInvalidStartTime = "The recording start time is invalid";

// The exchange with the workspace service.
inline std::string could_not_reach(std::string_view e) {
    return with_cause("Could not reach Quorix to file the transcript", e);
}
inline std::string could_not_read_response(std::string_view e) {
    return with_cause("Could not read Quorix's filing response", e);
}
inline constexpr std::string_view kResponseTooLarge = "Quorix returned an unexpectedly large filing response";
inline std::string invalid_response(std::string_view status) {
    return "Quorix returned an invalid filing response (" + std::string(status) + ")";
}
inline constexpr std::string_view kCouldNotFile = "Quorix could not file this transcript";
inline std::string service_refused(std::string_view message, std::string_view status) {
    return std::string(message) + " (" + std::string(status) + ")";
}
inline std::string invalid_receipt(std::string_view e) {
    return with_cause("Quorix returned an invalid filing receipt", e);
}
inline constexpr std::string_view kReceiptMismatch = "Quorix's filing receipt did not match the local transcript";

// Why a target cannot take a transcript now (not errors: shown beside the target).
inline constexpr std::string_view kTargetExpired = "Reconnect to refresh access";
inline constexpr std::string_view kTargetUnscoped = "Reconnect to approve transcript filing";

}  // namespace quorix::recorder_filing::messages
