// Filing against its real peers' stand-ins: the fake engine for meeting.get and meeting.set_workspace, the
// fake workspace service over TLS, and the Secret Service of the keyring facility.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filing_harness.h"
#include "idle_listener.h"
#include "recorder_filing/messages.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using namespace quorix;
using namespace quorix::testing;
namespace filing = quorix::recorder_filing;
namespace messages = quorix::recorder_filing::messages;

namespace {

// Folds success and failure into one string, so a table row can state either outcome in the same
// column. A result starts with a brace and can't be mistaken for the "error: " form.
std::string result_json(const Result<filing::RecorderFilingResult> &result) {
    return result ? filing::to_json(*result).dump() : "error: " + result.error();
}

// The ids are saved in an order that is neither alphabetical nor grouped by whether they can file,
// so any sorting of the targets would show in the comparison.
TEST(FilingTargets, OnePerProfileInStoreOrderWithTheReason) {
    FilingHarness h;
    auto expired = filing_profile("expired-1", "https://a.example");
    expired.expires_at = "2020-01-01T00:00:00Z";
    auto unscoped = filing_profile("unscoped-1", "https://a.example");
    unscoped.scopes = {"Meetings:write"};
    auto unreadable = filing_profile("unreadable-1", "https://a.example");
    // An expiry that can't be read gives the same reason as one that has passed.
    unreadable.expires_at = "tomorrow";
    auto ready = filing_profile("ready-1", "https://a.example");
    ready.workspace_label = "Zed";
    h.save_profiles({expired, unscoped, unreadable, ready});

    auto targets = h.filing().targets();
    ASSERT_TRUE(targets) << targets.error();
    std::vector<std::string> lines;
    for (const auto &target : *targets) lines.push_back(filing::to_json(target).dump());
    // Begins with the quote that closes the profile id and stops right after "canFile":, so a line
    // is built as id, this middle part, then its own flag and reason. The last target is spelled
    // out because its label differs.
    const std::string rest =
        R"(","workspaceId":"ws-fake-7","workspaceLabel":"Fake Works","workspaceSlug":"fake-works",)"
        R"("vertical":"consulting","canFile":)";
    // Comparing the whole vector checks the number of targets and their order along with their
    // text.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            R"({"profileId":"expired-1)" + rest + R"(false,"unavailableReason":"Reconnect to refresh access"})",
            R"({"profileId":"unscoped-1)" + rest +
                R"(false,"unavailableReason":"Reconnect to approve transcript filing"})",
            R"({"profileId":"unreadable-1)" + rest + R"(false,"unavailableReason":"Reconnect to refresh access"})",
            R"({"profileId":"ready-1","workspaceId":"ws-fake-7","workspaceLabel":"Zed",)"
            R"("workspaceSlug":"fake-works","vertical":"consulting","canFile":true,"unavailableReason":null})",
        }));
}

// With no profile saved the list is empty and not an error. A store that exists but can't be used
// is an error, and its text comes through unchanged.
TEST(FilingTargets, PassTheStoresOwnStateOn) {
    FilingHarness h;
    auto none = h.filing().targets();
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    // The raw bytes put an unsupported version number on disk. The lists are empty, so the version
    // is the one thing that can be objected to.
    write_bytes(h.profiles_path(), R"({"version": 5, "identities": [], "profiles": []})");
    auto targets = h.filing().targets();
    ASSERT_FALSE(targets);
    EXPECT_EQ(targets.error(), "Unsupported desktop profile version 5");
    // Filing reads the same store, so it fails with the same text as listing does.
    auto filed = h.file();
    ASSERT_FALSE(filed);
    EXPECT_EQ(filed.error(), "Unsupported desktop profile version 5");
}

// Profile, token and service answer are all in place, which leaves the absent completed meeting as
// the reason for the refusal.
TEST(FileTranscript, WithoutACompletedMeetingContactsNobody) {
    FilingHarness h;
    h.connect();
    h.answer_with_receipt();
    auto filed = h.file_completed();
    ASSERT_FALSE(filed);
    EXPECT_EQ(filed.error(), messages::kNoCompletedMeeting);
    // The engine was not even started, so the check for a completed meeting comes before the
    // transcript is asked for.
    EXPECT_TRUE(h.engine().starts().empty());
    EXPECT_TRUE(h.workspace().requests().empty());
}

TEST(FileTranscript, PostsTheMeetingOnceAndMarksItWithTheWorkspace) {
    FilingHarness h;
    // A path, query and fragment on the saved address are dropped; a proxy in the environment is not used
    // for this machine.
    h.save_profiles({filing_profile("fake-1", h.workspace().origin() + "/tenant/acme?region=eu#top")});
    ASSERT_TRUE(h.keychain().set_token("fake-1", kToken));
    // Listens where the proxy variables point and records whether anything connected. Both
    // spellings are set because HTTP clients differ in which one they read.
    IdleListener proxy;
    ScopedEnv https_proxy("https_proxy", proxy.http_origin());
    ScopedEnv https_proxy_upper("HTTPS_PROXY", proxy.http_origin());
    // The meeting has to be completed before file_completed, which takes its id from the recorder
    // and not from an argument.
    h.complete_meeting();
    h.answer_with_receipt();

    auto filed = h.file_completed();
    // The count of 2 is the number of segments sent and confirmed by the receipt.
    // localWorkspaceUpdated is true because the engine accepted the mark after the service had
    // accepted the transcript.
    EXPECT_EQ(result_json(filed), R"({"workspaceId":"ws-fake-7","workspaceLabel":"Fake Works","meetingId":"m-1",)"
                                  R"("segmentCount":2,"deduplicated":false,"localWorkspaceUpdated":true})");

    const auto requests = h.workspace().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/v1/veska/meetings");
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
    // The key is "meeting:" followed by the meeting id, so filing the same meeting again repeats
    // the key.
    EXPECT_EQ(requests[0].header("Idempotency-Key"), "meeting:m-1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, kExpectedBody);
    EXPECT_FALSE(proxy.was_reached());

    // meeting.get for the completed id, then the mark with its keys in byte order.
    const auto lines = h.engine().stdin_lines();
    // Searches for a fragment in any line, which leaves the request ids and other fields of the
    // engine's messages out of the comparison.
    auto has = [&](const std::string &part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has(R"("method":"meeting.get","params":{"id":"m-1"})")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(R"("method":"meeting.set_workspace","params":{"id":"m-1","workspace_id":"ws-fake-7"})"))
        << ::testing::PrintToString(lines);
    // Filing leaves the completed meeting in place.
    auto id =
        h.recorder().runtime().block_on([](recorder::RecorderService &s) -> async::Task<std::optional<std::string>> {
            // The id is read while its lock is held. The service arrives as a coroutine parameter
            // and not as a lambda capture, so the coroutine does not depend on the lambda object
            // staying alive.
            auto completed = co_await s.completed_meeting_id.lock();
            co_return *completed;
        }(h.recorder().service()));
    EXPECT_EQ(id, "m-1");
}

// Once a meeting carries a workspace, a profile of another workspace is refused, while a profile
// of the same one may send it again.
TEST(FileTranscript, AFiledMeetingGoesAgainOnlyToItsWorkspace) {
    // The engine reports the workspace it was marked with once the first filing has gone through.
    const std::string script = "ready\non meeting.get\nreply " + meeting_detail().dump() + "\non meeting.get\nreply " +
                               meeting_detail("ws-fake-7").dump() + "\non meeting.set_workspace\nreply {\"ok\":true}\n";
    FilingHarness h(script);
    // It shares the service address and the token with the first profile, so the workspace id is
    // what gets it refused.
    auto other = filing_profile("other-1", h.workspace().origin());
    other.workspace_id = "ws-other";
    // Both profiles are saved in one call and can file on their own merits: their expiry and
    // scopes are those the harness gives.
    h.save_profiles({filing_profile("fake-1", h.workspace().origin()), other});
    ASSERT_TRUE(h.keychain().set_token("fake-1", kToken));
    ASSERT_TRUE(h.keychain().set_token("other-1", kToken));
    h.complete_meeting();
    h.answer_with_receipt();

    auto first = h.file_completed("fake-1");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->local_workspace_updated);
    auto elsewhere = h.file_completed("other-1");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error(), messages::kFiledElsewhere);
    auto again = h.file_completed("fake-1");
    ASSERT_TRUE(again) << again.error();
    // Three filings make two requests, since the one for the other workspace stops before the
    // service is contacted. The repeat carries the same key as the first, which lets the service
    // recognise it.
    EXPECT_EQ(h.workspace().requests().size(), 2u);
    for (const auto &request : h.workspace().requests()) EXPECT_EQ(request.header("Idempotency-Key"), "meeting:m-1");
}

// The profiles share a reachable service that is ready to accept, so a check that was skipped
// would show up as a recorded request at the end.
TEST(FileTranscript, RefusesBeforeSendingAnything) {
    FilingHarness h;
    const std::string origin = h.workspace().origin();
    const std::string host_port = origin.substr(std::string("https://").size());
    auto with_base = [&](const std::string &id, const std::string &base) { return filing_profile(id, base); };
    auto expired = with_base("expired-1", origin);
    expired.expires_at = "2020-01-01T00:00:00Z";
    auto unscoped = with_base("unscoped-1", origin);
    unscoped.scopes = {"workspace:read", "Meetings:write"};
    auto unreadable = with_base("unreadable-1", origin);
    // The date is far in the future, so expiry is not the cause. It lacks the UTC offset that RFC
    // 3339 requires and can't be read.
    unreadable.expires_at = "2099-01-01 00:00:00";
    const std::vector<profiles::DesktopProfile> list = {
        with_base("fake-1", origin),
        with_base("plain-1", "http://" + host_port),
        with_base("user-1", "https://ada@" + host_port),
        with_base("password-1", "https://:pw@" + host_port),
        with_base("unparsable-1", "https://exa mple.com"),
        expired,
        unscoped,
        unreadable,
        with_base("tokenless-1", origin),
    };
    h.save_profiles(list);
    // Storing a token for the others keeps a missing token from being the cause of their refusal.
    // A profile without one is refused with the same text as an expired one.
    for (const auto &profile : list)
        if (profile.id != "tokenless-1") {
            ASSERT_TRUE(h.keychain().set_token(profile.id, kToken));
        }
    h.answer_with_receipt();

    struct Case {
        const char *profile_id;
        nlohmann::json detail;
        std::string error;  // the whole text, or its beginning when it ends with ": "
    };
    const std::string insecure(messages::kInsecureApiAddress);
    // The meeting's workspace must be the private one or the profile's own; null is refused as
    // filed elsewhere too. The id gone-1 is not in the saved list. The last row starts one
    // millisecond after the final instant of the year 9999, which the payload can't write.
    const Case cases[] = {
        {"gone-1", meeting_detail(), std::string(messages::kProfileGone)},
        {"plain-1", meeting_detail(), insecure},
        {"user-1", meeting_detail(), insecure},
        {"password-1", meeting_detail(), insecure},
        {"unparsable-1", meeting_detail(), "The workspace API address is invalid: "},
        {"expired-1", meeting_detail(), std::string(messages::kReconnectBeforeFiling)},
        {"unscoped-1", meeting_detail(), std::string(messages::kReconnectToApprove)},
        {"unreadable-1", meeting_detail(), "The saved Quorix credential expiry is invalid"},
        {"tokenless-1", meeting_detail(), std::string(messages::kReconnectBeforeFiling)},
        {"fake-1", meeting_detail("ws-other"), std::string(messages::kFiledElsewhere)},
        {"fake-1", meeting_detail(nullptr), std::string(messages::kFiledElsewhere)},
        // Emptiness is judged before the workspace.
        {"fake-1", meeting_detail("ws-other", nlohmann::json::array()), std::string(messages::kNoTranscript)},
        {"fake-1", nlohmann::json::object(), "The local transcript is invalid: missing field `meeting`"},
        {"fake-1", meeting_detail("private:desktop-recorder", nullptr, 253'402'300'800'000),
         std::string(messages::kInvalidStartTime)},
    };
    for (const auto &c : cases) {
        auto filed = h.file(c.detail, c.profile_id);
        ASSERT_FALSE(filed) << c.profile_id << " " << c.detail.dump();
        // An expected text ending in a colon and space, or in a backtick, is a beginning: the
        // parser's description or the position in the JSON follows it. Other texts must match in
        // full.
        if (c.error.ends_with(": ") || c.error.ends_with("`"))
            EXPECT_EQ(filed.error().rfind(c.error, 0), 0u) << filed.error();
        else
            EXPECT_EQ(filed.error(), c.error) << c.profile_id;
    }
    // Checked once after the loop, because requests accumulate over all the rows.
    EXPECT_TRUE(h.workspace().requests().empty());
}

// The rows show the order of judgement: size first, then whether the body is JSON, then the
// status, then the receipt. That is why an empty 401 is an invalid response while a 401 with JSON
// asks for a reconnect.
TEST(FileTranscript, JudgesTheServiceAnswer) {
    FilingHarness h;
    h.connect();
    const std::string receipt = R"({"data":{"meetingId":"m-1","segmentCount":2}})";
    // Trailing spaces are legal after a JSON value, so the body can be brought to an exact size
    // without changing its meaning. The size must not be below that of the receipt, or the
    // unsigned subtraction wraps to a huge count.
    auto padded = [&](std::size_t size) { return receipt + std::string(size - receipt.size(), ' '); };
    Answer chunked = Answer::json(200, padded(262'145));
    // Chunked framing announces no total length, so the limit has to hold for the bytes received
    // and can't rest on a Content-Length header.
    chunked.framing = Answer::Framing::Chunked;
    // The redirect has a JSON error of its own, so its outcome shows that the body of the 302 was
    // judged and the Location was not fetched.
    Answer redirect = Answer::json(302, R"({"error":{"message":"Moved elsewhere"}})");
    redirect.headers.emplace_back("Location", h.workspace().origin() + "/elsewhere");

    const std::string ok = R"({"workspaceId":"ws-fake-7","workspaceLabel":"Fake Works","meetingId":"m-1",)"
                           R"("segmentCount":2,"deduplicated":false,"localWorkspaceUpdated":false})";
    // A 409 with the reason duplicate_meeting counts as success. That answer holds no receipt, so
    // the count of 2 has to come from the transcript that was sent. A 409 with another reason
    // stays an error.
    const std::string deduplicated = R"({"workspaceId":"ws-fake-7","workspaceLabel":"Fake Works","meetingId":"m-1",)"
                                     R"("segmentCount":2,"deduplicated":true,"localWorkspaceUpdated":false})";
    struct Case {
        const char *name;
        Answer answer;
        std::string outcome;  // the result as JSON, or "error: " and the text (or its beginning, ending "…")
    };
    // The limit is 262'144 bytes inclusive; 262'145 is refused. An empty message is kept as it is,
    // which leaves two spaces before the status, while a message that is not text falls back to
    // the general sentence. A receipt must repeat both the meeting id and the segment count. In
    // the row without data, column 19 is the closing brace of a 19-character body.
    const Case cases[] = {
        {"receipt", Answer::json(200, receipt), ok},
        {"receipt at the limit", Answer::json(200, padded(262'144)), ok},
        {"one byte past the limit", Answer::json(200, padded(262'145)),
         "error: " + std::string(messages::kResponseTooLarge)},
        {"past the limit, chunked", chunked, "error: " + std::string(messages::kResponseTooLarge)},
        {"duplicate",
         Answer::json(409, R"({"error":{"message":"x","details":{"reason":"duplicate_meeting"}},"data":1})"),
         deduplicated},
        {"conflict", Answer::json(409, R"({"error":{"message":"Meeting is locked","details":{"reason":"locked"}}})"),
         "error: Meeting is locked (409 Conflict)"},
        {"empty message", Answer::json(422, R"({"error":{"message":""}})"), "error:  (422 Unprocessable Entity)"},
        {"401 with JSON", Answer::json(401, R"({"error":{"message":"Token revoked"}})"),
         "error: " + std::string(messages::kReconnectToApprove)},
        {"403 with JSON", Answer::json(403, "[]"), "error: " + std::string(messages::kReconnectToApprove)},
        {"401 empty", Answer::empty(401), "error: Quorix returned an invalid filing response (401 Unauthorized)"},
        {"500 {}", Answer::json(500, "{}"), "error: Quorix could not file this transcript (500 Internal Server Error)"},
        {"unknown status", Answer::json(599, R"({"error":{"message":7}})"),
         "error: Quorix could not file this transcript (599 <unknown status code>)"},
        {"204 empty", Answer::empty(204), "error: Quorix returned an invalid filing response (204 No Content)"},
        {"200 not JSON", Answer::json(200, "<html>ok</html>"),
         "error: Quorix returned an invalid filing response (200 OK)"},
        {"redirect", redirect, "error: Moved elsewhere (302 Found)"},
        {"one segment short", Answer::json(200, R"({"data":{"meetingId":"m-1","segmentCount":1}})"),
         "error: " + std::string(messages::kReceiptMismatch)},
        {"another meeting", Answer::json(200, R"({"data":{"meetingId":"m-2","segmentCount":2}})"),
         "error: " + std::string(messages::kReceiptMismatch)},
        {"no data", Answer::json(200, R"({"meetingId":"m-1"})"),
         "error: Quorix returned an invalid filing receipt: missing field `data` at line 1 column 19"},
        {"negative count", Answer::json(201, R"({"data":{"meetingId":"m-1","segmentCount":-2}})"),
         "error: Quorix returned an invalid filing receipt: invalid value: integer `-2`…"},
    };
    ::testing::internal::CaptureStderr();
    std::size_t sent = 0;
    for (const auto &c : cases) {
        h.workspace().script("POST", h.endpoint_path(), c.answer);
        const std::string outcome = result_json(h.file());
        ++sent;
        // The ellipsis takes three bytes in UTF-8, so its length is taken from the string and not
        // assumed to be one. What remains must be a proper beginning of the outcome, with more
        // text after it.
        if (c.outcome.ends_with("…")) {
            const std::string start = c.outcome.substr(0, c.outcome.size() - std::string("…").size());
            EXPECT_EQ(outcome.rfind(start, 0), 0u) << c.name << ": " << outcome;
            EXPECT_GT(outcome.size(), start.size()) << c.name;
        } else {
            EXPECT_EQ(outcome, c.outcome) << c.name;
        }
        // The bearer token must not leak into a text that is shown to the user; the captured
        // standard error is searched for it after the loop.
        EXPECT_EQ(outcome.find(kToken), std::string::npos) << c.name;
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find(kToken), std::string::npos) << errors;
    // One request per filing; the redirect was not followed.
    const auto requests = h.workspace().requests();
    // Equal counts rule out a silent retry as well as a second request to the redirect's address.
    EXPECT_EQ(requests.size(), sent);
    for (const auto &request : requests) EXPECT_EQ(request.target, "/api/v1/veska/meetings");
}

TEST(FileTranscript, NoAnswerWithinTheLimitIsUnreachable) {
    // Each on a fresh client: a connection dropped after an earlier exchange on it would be retried once by
    // the transfer layer, which is not what is tested here.
    auto gate = std::make_shared<Gate>();
    // The first answer is held back before its headers until the gate opens, so the 500 ms limit
    // runs out. The second closes the connection without answering. Both must come out as the same
    // kind of failure.
    const std::pair<const char *, Answer> cases[] = {
        {"late beyond the limit", Answer{.status = 200, .body = "{}", .before_headers = Pause{.gate = gate}}},
        {"dropped", Answer{.drop_instead_of_answer = true}},
    };
    for (const auto &[name, answer] : cases) {
        FilingHarness h(engine_script(), {.request_timeout = 500ms});
        h.connect();
        h.workspace().script("POST", h.endpoint_path(), answer);
        auto filed = h.file();
        // Opened after the filing has returned; opening it earlier could let the answer arrive in
        // time. It also releases the answer still being held. For the second case, which does not
        // use the gate, it has no effect.
        gate->open();
        ASSERT_FALSE(filed) << name;
        const std::string start = "Could not reach Quorix to file the transcript: ";
        EXPECT_EQ(filed.error().rfind(start, 0), 0u) << name << ": " << filed.error();
        EXPECT_GT(filed.error().size(), start.size()) << name;
        EXPECT_EQ(filed.error().find(kToken), std::string::npos) << name;
    }
}

// Once the service has accepted the transcript, a failure to mark the meeting locally must not
// turn the filing into an error, because the transcript is already shared.
TEST(FileTranscript, AFailedLocalMarkStillReportsTheFiling) {
    // Two ways for the engine to fail the mark: it answers with an error, or it exits instead of
    // answering.
    const char *blocks[] = {"error meeting m-1 does not exist", "exit 3"};
    for (const char *block : blocks) {
        FilingHarness h(engine_script(block));
        h.connect();
        h.complete_meeting();
        h.answer_with_receipt();
        auto filed = h.file_completed();
        ASSERT_TRUE(filed) << block << ": " << filed.error();
        EXPECT_FALSE(filed->local_workspace_updated) << block;
        // One entry shows that the mark was attempted and then not repeated.
        EXPECT_EQ(h.set_workspace_params().size(), 1u) << block;
    }
}

// The filing works with the id it took at the start, even if another meeting completes before the
// service answers.
TEST(FileTranscript, MarksTheMeetingItFiledWhileTheRecorderMovesOn) {
    FilingHarness h;
    h.connect();
    h.complete_meeting("m-1");
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::envelope({{"meetingId", "m-1"}, {"segmentCount", 2}});
    held.before_headers = Pause{.gate = gate};
    h.workspace().script("POST", h.endpoint_path(), held);

    // Filing blocks until the service answers, so it needs a thread of its own. launch::async
    // guarantees one; a deferred launch would not start until get() and the wait below would run
    // out.
    auto filing = std::async(std::launch::async, [&] { return h.file_completed(); });
    // A request at the service proves that the filing has already taken m-1. Completing m-2 before
    // this point could make the filing pick up the wrong meeting.
    ASSERT_TRUE(h.workspace().wait_for_requests(1, 60s));
    // The recorder is free while the service answers: a recording can start and stop meanwhile.
    auto lock = h.recorder().service().operation_lock.try_lock();
    EXPECT_TRUE(lock.has_value());
    // Gives the lock back at once, or the test itself would keep the recorder busy for the rest of
    // the filing.
    lock.reset();
    h.complete_meeting("m-2");
    // The answer is let through after m-2 has become the completed meeting, so a mark that looked
    // up the current id again would name m-2.
    gate->open();

    auto filed = filing.get();
    ASSERT_TRUE(filed) << filed.error();
    EXPECT_EQ(filed->meeting_id, "m-1");
    EXPECT_TRUE(filed->local_workspace_updated);
    // Exactly one mark, and it names the meeting that was sent.
    EXPECT_EQ(h.set_workspace_params(), (std::vector<nlohmann::json>{{{"id", "m-1"}, {"workspace_id", "ws-fake-7"}}}));
}

}  // namespace
