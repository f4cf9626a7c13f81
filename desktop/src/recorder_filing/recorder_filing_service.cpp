/*
 * Files the completed meeting with a workspace and then notes locally where it went.
 * file_completed_transcript reads the meeting from the engine, posts it through
 * RecorderFilingService::file, and sets the workspace on the engine's copy. The recorder's
 * operation lock is held during the first and last stages but not during the post, so other
 * holders need not wait for the network. Another meeting may complete in that gap, which is why
 * the meeting id travels with the result.
 */
#include "recorder_filing/recorder_filing_service.h"

#include <optional>

#include "profiles/profiles.h"
#include "recorder_filing/engine_meeting.h"
#include "recorder_filing/filing_answer.h"
#include "recorder_filing/filing_endpoint.h"
#include "recorder_filing/filing_payload.h"
#include "recorder_filing/messages.h"

namespace quorix::recorder_filing {

namespace {

// Already filed elsewhere: a meeting may go to the workspace it was filed to, or anywhere while unfiled. A
// meeting without a workspace id counts as filed to the workspace with the empty id.
bool may_file_to(const EngineMeeting &meeting, const profiles::DesktopProfile &profile) {
    const std::string workspace = meeting.workspace_id.value_or("");
    // Accepting the same workspace again lets a filing be repeated; if the service already holds
    // the meeting, its duplicate answer counts as success.
    return workspace == kUnfiledWorkspaceId || workspace == profile.workspace_id;
}

// The pointer leads into the store's vector, so it is good only while that store lives unchanged.
// If two profiles share an id, the first one wins.
const profiles::DesktopProfile *find_profile(const profiles::ProfileStore &store, std::string_view id) {
    for (const auto &profile : store.profiles)
        if (profile.id == id) return &profile;
    return nullptr;
}

}  // namespace

nlohmann::ordered_json to_json(const RecorderFilingResult &result) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["workspaceId"] = result.workspace_id;
    out["workspaceLabel"] = result.workspace_label;
    out["meetingId"] = result.meeting_id;
    out["segmentCount"] = result.segment_count;
    out["deduplicated"] = result.deduplicated;
    out["localWorkspaceUpdated"] = result.local_workspace_updated;
    return out;
}

Result<RecorderFilingService> RecorderFilingService::create(std::filesystem::path profiles_path,
                                                            keychain::Keychain keychain, FilingOptions options) {
    // With no redirects followed, the token and transcript go only to the address filing_endpoint
    // built, and a 3xx comes back as an answer to be judged.
    auto client = http::Client::create({.total_timeout = options.request_timeout, .max_redirects = 0});
    if (!client) return fail(messages::could_not_prepare(client.error()));
    return RecorderFilingService(std::move(profiles_path), std::move(keychain), std::move(client).value());
}

Result<std::vector<RecorderFilingTarget>> RecorderFilingService::targets() const {
    auto store = profiles::ProfileStore::load(profiles_path_);
    if (!store) return fail(store.error());
    // Taken once, so that every profile in the list is judged against the same moment.
    const profiles::Instant at = profiles::now();
    std::vector<RecorderFilingTarget> targets;
    targets.reserve(store->profiles.size());
    for (const auto &profile : store->profiles) targets.push_back(target_from_profile(profile, at));
    return targets;
}

// The arguments are taken by value because the coroutine's frame must own them across suspensions.
// The service itself is reached through this and client_ is used after the first suspension, so
// the object must outlive the task; file_completed_transcript ensures that by keeping its own
// copy.
async::Task<Result<RecorderFilingResult>> RecorderFilingService::file(std::string profile_id,
                                                                      nlohmann::json meeting_detail) const {
    auto store = profiles::ProfileStore::load(profiles_path_);
    if (!store) co_return fail(store.error());
    const profiles::DesktopProfile *found = find_profile(*store, profile_id);
    if (!found) co_return fail(std::string(messages::kProfileGone));
    const profiles::DesktopProfile profile = *found;
    // Profile, transcript and workspace are all checked before the keychain is asked, so a filing
    // refused on those grounds does not wait for a keyring to be unlocked.
    if (Status allowed = require_filing_profile(profile); !allowed) co_return fail(allowed.error());

    auto detail = read_meeting_detail(meeting_detail);
    if (!detail) co_return fail(messages::invalid_local_transcript(detail.error()));
    if (detail->transcript.empty()) co_return fail(std::string(messages::kNoTranscript));
    if (!may_file_to(detail->meeting, profile)) co_return fail(std::string(messages::kFiledElsewhere));

    // The secret store may take a while to answer (a locked keyring); it waits on the blocking pool. The read
    // and its task are named locals so that nothing temporary lives across the suspension.
    auto read_token = [keychain = keychain_, id = profile.id] { return keychain.get_token(id); };
    // The lambda holds its own keychain and id, so the blocking thread does not touch this
    // coroutine's frame.
    auto reading = async::shared_runtime().run_blocking(std::move(read_token));
    auto token = co_await std::move(reading);
    // Two separate outcomes: an error means the secret store could not answer, while a success
    // without a value means no token is saved, which reconnecting can cure.
    if (!token) co_return fail(token.error());
    if (!token->has_value()) co_return fail(std::string(messages::kReconnectBeforeFiling));

    auto endpoint = filing_endpoint(profile.api_base);
    if (!endpoint) co_return fail(endpoint.error());
    auto payload = filing_payload(*detail);
    if (!payload) co_return fail(payload.error());

    // The count comes from the same transcript the payload is built from, so the receipt is
    // compared with exactly what was posted.
    const FiledMeeting filed{
        .meeting_id = detail->meeting.id,
        .segment_count = detail->transcript.size(),
        .workspace_id = profile.workspace_id,
        .workspace_label = profile.workspace_label,
    };
    // The idempotency key depends on the meeting id alone, so a repeated filing carries the same
    // key: id m1 gives meeting:m1.
    http::Request request{
        .method = "POST",
        .url = std::move(endpoint).value(),
        .headers = {http::bearer(**token),
                    {"Idempotency-Key", "meeting:" + filed.meeting_id},
                    http::json_content_type()},
        .body = payload_body(*payload),
    };
    auto response = co_await client_.send(std::move(request));
    if (!response) co_return fail(messages::could_not_reach(response.error()));

    const long status = response->status();
    // A declared length over the limit is refused before any of the body is read here. The same
    // limit on read_to_end covers answers that declare no length. Both come before the status is
    // judged, so an oversized 401 is reported as too large.
    if (response->content_length() && *response->content_length() > kMaxResponseBytes)
        co_return fail(std::string(messages::kResponseTooLarge));
    auto body = co_await response->read_to_end(kMaxResponseBytes);
    if (!body) {
        if (body.error().kind == http::BodyError::Kind::TooLarge)
            co_return fail(std::string(messages::kResponseTooLarge));
        co_return fail(messages::could_not_read_response(body.error().description));
    }
    co_return judge_filing_answer(status, body.value(), filed);
}

async::Task<Result<nlohmann::json>> completed_meeting(recorder::RecorderService &recorder,
                                                      std::shared_ptr<events::EventSink> events) {
    // Held until the coroutine ends, so it spans the engine start and the request.
    auto operation = co_await recorder.operation_lock.lock();
    std::optional<std::string> meeting_id;
    {
        // The inner block releases this second lock once the id is copied, so it is not held while
        // the engine is awaited. It is taken after the operation lock; code needing both should
        // keep that order, or two tasks could wait on each other.
        auto completed = co_await recorder.completed_meeting_id.lock();
        meeting_id = *completed;
    }
    if (!meeting_id) co_return fail(std::string(messages::kNoCompletedMeeting));
    auto engine = co_await recorder.ensure_engine(std::move(events));
    if (!engine) co_return fail(engine.error());
    // This share keeps the connection alive while the request is pending.
    std::shared_ptr<recorder::EngineConnection> connection = std::move(engine).value();
    nlohmann::json params = nlohmann::json::object();
    params["id"] = *meeting_id;
    auto detail = co_await connection->request("meeting.get", std::move(params));
    co_return detail;
}

async::Task<Status> set_completed_workspace(recorder::RecorderService &recorder,
                                            std::shared_ptr<events::EventSink> events, std::string meeting_id,
                                            std::string workspace_id) {
    auto operation = co_await recorder.operation_lock.lock();
    auto engine = co_await recorder.ensure_engine(std::move(events));
    if (!engine) co_return fail(engine.error());
    std::shared_ptr<recorder::EngineConnection> connection = std::move(engine).value();
    nlohmann::json params = nlohmann::json::object();
    params["id"] = std::move(meeting_id);
    params["workspace_id"] = std::move(workspace_id);
    auto reply = co_await connection->request("meeting.set_workspace", std::move(params));
    // Only success or failure matters here; the content of the reply is dropped.
    if (!reply) co_return fail(reply.error());
    co_return Status{};
}

// recorder is owned by this frame because the helpers take it by reference and suspend while using
// it.
async::Task<Result<RecorderFilingResult>> file_completed_transcript(std::shared_ptr<recorder::RecorderService> recorder,
                                                                    RecorderFilingService filing,
                                                                    std::shared_ptr<events::EventSink> events,
                                                                    std::string profile_id) {
    // events is copied here and moved only at the marking, its last use.
    auto detail = co_await completed_meeting(*recorder, events);
    if (!detail) co_return fail(detail.error());
    auto filed = co_await filing.file(std::move(profile_id), std::move(detail).value());
    if (!filed) co_return fail(filed.error());
    RecorderFilingResult result = std::move(filed).value();
    // The meeting the receipt confirmed, which is the one read above, whatever completed since.
    auto marked =
        co_await set_completed_workspace(*recorder, std::move(events), result.meeting_id, result.workspace_id);
    // A failed marking becomes a flag, not an error: the service already holds the transcript, and
    // a failure here would make a completed filing look undone.
    result.local_workspace_updated = marked.ok();
    co_return result;
}

}  // namespace quorix::recorder_filing
