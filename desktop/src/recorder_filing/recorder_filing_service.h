// Filing the transcript of the last completed recording to a workspace the user connected on this machine.
//
// RecorderFilingService holds an HTTP client (30 s per request in total, redirects never followed, trust and
// proxy as every client of the desktop) and the path of profiles.json, and never changes after it is made.
// It keeps nothing else: each call reads the profile store and the secret store afresh, so a profile
// connected, reconnected or removed in the meantime is seen at once, and it never writes either of them.
//
// A filing takes three steps, each its own function so the recorder's lock is held only where it must be:
// `completed_meeting` reads the meeting from the engine under the recorder's operation lock; `file` checks the
// profile and the meeting and posts them to the workspace without any lock (up to 30 s); and
// `set_completed_workspace` marks the filed meeting with the workspace under the operation lock again. A
// recording started and stopped while the request runs therefore never gets marked in place of the one filed.
// `file_completed_transcript` runs the three in order, as the page command does.
//
// Nothing is changed before the request is sent, and nothing is retried. The request carries the same
// Idempotency-Key ("meeting:{id}") every time, so after a failure the user can simply try again and the
// service recognises the repeat. The bearer token goes only into the Authorization header and appears in no
// error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "events/event_sink.h"
#include "http/client.h"
#include "keychain/keychain.h"
#include "recorder_filing/filing_target.h"
#include "recorder_service/recorder_service.h"

namespace quorix::recorder_filing {

// The workspace id every recording starts with, before it is filed anywhere.
inline constexpr std::string_view kUnfiledWorkspaceId = "private:desktop-recorder";
// The largest answer body read; one byte more is refused.
inline constexpr std::size_t kMaxResponseBytes = 262'144;

struct FilingOptions {
    // One request in total: connecting, sending and reading the whole answer.
    std::chrono::milliseconds request_timeout{30'000};
};

struct RecorderFilingResult {
    std::string workspace_id;
    std::string workspace_label;
    std::string meeting_id;
    std::uint64_t segment_count = 0;
    bool deduplicated = false;
    bool local_workspace_updated = false;
};

// {"workspaceId", "workspaceLabel", "meetingId", "segmentCount", "deduplicated", "localWorkspaceUpdated"} in
// this order.
nlohmann::ordered_json to_json(const RecorderFilingResult &result);

class RecorderFilingService {
public:
    // Fails with "Could not prepare workspace filing: {e}" when the HTTP client cannot be made.
    static Result<RecorderFilingService> create(std::filesystem::path profiles_path, keychain::Keychain keychain,
                                                FilingOptions options = {});

    const std::filesystem::path &profiles_path() const { return profiles_path_; }

    // One target per saved profile, in the store's order, or the store's error unchanged.
    Result<std::vector<RecorderFilingTarget>> targets() const;

    // Files the meeting of a meeting.get result to the workspace of the profile with `profile_id`. The result
    // has local_workspace_updated false; marking the meeting is the caller's next step.
    async::Task<Result<RecorderFilingResult>> file(std::string profile_id, nlohmann::json meeting_detail) const;

private:
    RecorderFilingService(std::filesystem::path profiles_path, keychain::Keychain keychain, http::Client client)
        : profiles_path_(std::move(profiles_path)), keychain_(std::move(keychain)), client_(std::move(client)) {}

    std::filesystem::path profiles_path_;
    keychain::Keychain keychain_;
    http::Client client_;
};

// The engine's meeting.get result for the recorder's completed meeting, or "Finish a recording before filing
// its transcript" (then the engine is not touched), the engine's start-up error or its reply's error. Holds
// the recorder's operation lock throughout.
async::Task<Result<nlohmann::json>> completed_meeting(recorder::RecorderService &recorder,
                                                      std::shared_ptr<events::EventSink> events);

// Sends meeting.set_workspace {"id", "workspace_id"} under the recorder's operation lock; the reply's content
// is not used.
async::Task<Status> set_completed_workspace(recorder::RecorderService &recorder,
                                            std::shared_ptr<events::EventSink> events, std::string meeting_id,
                                            std::string workspace_id);

// The whole filing of the page command after its window guard: the completed meeting, `file`, then the local
// mark, whose failure shows only as local_workspace_updated false.
async::Task<Result<RecorderFilingResult>> file_completed_transcript(std::shared_ptr<recorder::RecorderService> recorder,
                                                                    RecorderFilingService filing,
                                                                    std::shared_ptr<events::EventSink> events,
                                                                    std::string profile_id);

}  // namespace quorix::recorder_filing
