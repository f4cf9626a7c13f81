// The meeting methods as a client sees them: the test writes meetings into a database file with the store,
// starts the real engine on it and compares the replies byte for byte.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "store/store.h"

namespace {

using namespace veska::test;

// Fills a database with four meetings and checks how meeting.get, meeting.list and
// meeting.set_workspace answer on it. SetUp builds the rows with this helper, which uses one time
// for both creation and start, writes them through the store and then starts the engine. The tests
// send request lines in a fixed order and compare each reply with a string assembled from the
// shared summaries below, so member order and number format count too. TearDown then requires a
// normal exit with empty standard error.
veska::store::MeetingRow meeting(std::string id, std::string title, std::string workspace, std::int64_t created) {
    veska::store::MeetingRow row;
    row.id = std::move(id);
    row.title = std::move(title);
    row.workspace_id = std::move(workspace);
    row.created_at_utc_ms = created;
    row.started_at_utc_ms = created;
    return row;
}

// Summaries as meeting.list answers them (keys sorted; duration only when the meeting has one).
const std::string kStandup =
    R"({"created_at_utc_ms":1000,"duration_s":12.5,"id":"m-old","title":"Standup","workspace_id":"ws-a"})";
// The two reviews share the time 3000, so only the id can order them: m-b comes before m-a in a
// list.
const std::string kReviewA = R"({"created_at_utc_ms":3000,"id":"m-a","title":"Review","workspace_id":"ws-a"})";
const std::string kReviewB = R"({"created_at_utc_ms":3000,"id":"m-b","title":"Review","workspace_id":"ws-b"})";
// The workspace differs from ws-a in case only. A filter that ignored case would put this meeting
// into the list for ws-a and fail the test.
const std::string kPlanning = R"({"created_at_utc_ms":5000,"id":"m-new","title":"Planning","workspace_id":"WS-A"})";

// Each test begins with the engine already running on the four meetings. Only m-old is completed
// and has segments; the others show what a reply leaves out or leaves empty.
class MeetingMethods : public EngineTest {
protected:
    void SetUp() override {
        auto opened = veska::store::open(db_path().string());
        ASSERT_TRUE(opened) << opened.error().text();
        veska::store::Store &store = *opened;
        // The rows go in as m-old, m-b, m-a, m-new. The expected list, m-new, m-b, m-a, m-old, is
        // neither this order nor its reverse, so a reply that followed insertion would fail.
        for (const auto &row : {meeting("m-old", "Standup", "ws-a", 1000), meeting("m-b", "Review", "ws-b", 3000),
                                meeting("m-a", "Review", "ws-a", 3000), meeting("m-new", "Planning", "WS-A", 5000)})
            ASSERT_TRUE(store.create_meeting(row));
        // Appended out of order: the reply sorts by start, then by the order of appending.
        ASSERT_TRUE(store.append_segment("m-old", {"second", 500, 900, "source:system", "Meeting audio", 0.5f}));
        // The three nullopt values are speaker id, speaker label and confidence. The reply must
        // drop such members altogether, not answer them as null.
        ASSERT_TRUE(store.append_segment("m-old", {"first", 0, 400, std::nullopt, std::nullopt, std::nullopt}));
        // Starts at 500 like "second" but ends earlier, at 700 against 900. A sort that broke ties
        // by end time would put it first; the expected transcript keeps it last.
        ASSERT_TRUE(store.append_segment("m-old", {"third", 500, 700, "source:microphone", "You", std::nullopt}));
        // The path comes back as audio_path and 12.5 as duration_s. The meetings not completed
        // have no duration_s, and their audio_path is an empty string.
        ASSERT_TRUE(store.complete_meeting("m-old", "/recordings/m-old.wav", 2000, 12.5));
        // The store closes here; the engine opens the file on its own.
        start();
    }

    // The engine ends normally and has nothing to say on standard error.
    void TearDown() override {
        // A failed assertion in SetUp can stop it before start(), and googletest still runs
        // TearDown then, so the engine may be absent.
        if (engine) {
            EXPECT_EQ(end_normally(*engine), "");
        }
    }
};

// The confidence 0.5 has an exact binary form, so the stored float prints as 0.5; a value such as
// 0.9 could gain digits when widened to double.
TEST_F(MeetingMethods, GetAnswersTheMeetingWithItsSortedTranscript) {
    expect_replies({
        {"a completed meeting", request("g", "meeting.get", R"({"id":"m-old"})"),
         ok_reply("g", R"({"audio_path":"/recordings/m-old.wav","meeting":)" + kStandup +
                           R"(,"transcript":[{"end_ms":400,"start_ms":0,"text":"first"},)"
                           R"({"confidence":0.5,"end_ms":900,"speaker_id":"source:system","speaker_label":"Meeting audio","start_ms":500,"text":"second"},)"
                           R"({"end_ms":700,"speaker_id":"source:microphone","speaker_label":"You","start_ms":500,"text":"third"}]})")},
        {"a meeting without recording or segments", request("g2", "meeting.get", R"({"id":"m-a"})"),
         ok_reply("g2", R"({"audio_path":"","meeting":)" + kReviewA + R"(,"transcript":[]})")},
        {"an unknown id", request("g3", "meeting.get", R"({"id":"nope"})"),
         error_reply("g3", "meeting_not_found", "meeting nope does not exist")},
        {"ids match exactly", request("g4", "meeting.get", R"({"id":"M-OLD"})"),
         error_reply("g4", "meeting_not_found", "meeting M-OLD does not exist")},
        {"no params", request("g5", "meeting.get"), error_reply("g5", "invalid_params", "meeting.get requires {id}")},
        {"id of the wrong type", request("g6", "meeting.get", R"({"id":7})"),
         error_reply("g6", "invalid_params", "meeting.get requires {id}")},
    });
}

// The workspace filter applies before the limit: for ws-a with limit 1, cutting first would keep
// only Planning and then filter it away, yet m-a is expected. A limit that cannot be read discards
// the whole params object, so l8 lists all four meetings although its workspace_id is valid.
TEST_F(MeetingMethods, ListAnswersNewestFirstWithinTheLimitAndWorkspace) {
    const std::string all = "[" + kPlanning + "," + kReviewB + "," + kReviewA + "," + kStandup + "]";
    expect_replies({
        {"no params: all, newest first, ties by descending id", request("l1", "meeting.list"), ok_reply("l1", all)},
        {"null params", request("l2", "meeting.list", "null"), ok_reply("l2", all)},
        {"a limit", request("l3", "meeting.list", R"({"limit":2})"), ok_reply("l3", "[" + kPlanning + "," + kReviewB + "]")},
        {"limit 0", request("l4", "meeting.list", R"({"limit":0})"), ok_reply("l4", "[]")},
        {"a workspace, matched exactly", request("l5", "meeting.list", R"({"workspace_id":"ws-a"})"),
         ok_reply("l5", "[" + kReviewA + "," + kStandup + "]")},
        {"a workspace and a limit", request("l6", "meeting.list", R"({"workspace_id":"ws-a","limit":1})"),
         ok_reply("l6", "[" + kReviewA + "]")},
        {"an unknown workspace", request("l7", "meeting.list", R"({"workspace_id":"ws"})"), ok_reply("l7", "[]")},
        {"an unreadable limit reads as no params", request("l8", "meeting.list", R"({"limit":"ten","workspace_id":"ws-a"})"),
         ok_reply("l8", all)},
        {"a negative limit likewise", request("l9", "meeting.list", R"({"limit":-1})"), ok_reply("l9", all)},
        {"params that are not an object", request("l10", "meeting.list", "[1]"), ok_reply("l10", all)},
    });
}

// The exchanges build on each other: s2 and s7 see the move made by s1, so their order matters.
// The moved meeting is spelled out because kPlanning still names WS-A.
TEST_F(MeetingMethods, SetWorkspaceMovesAMeeting) {
    expect_replies({
        {"move", request("s1", "meeting.set_workspace", R"({"id":"m-new","workspace_id":"ws-a"})"),
         ok_reply("s1", R"({"ok":true})")},
        {"the moved meeting is listed there",
         request("s2", "meeting.list", R"({"workspace_id":"ws-a"})"),
         ok_reply("s2", "[" + std::string(R"({"created_at_utc_ms":5000,"id":"m-new","title":"Planning","workspace_id":"ws-a"})") +
                            "," + kReviewA + "," + kStandup + "]")},
        {"the workspace it already has", request("s3", "meeting.set_workspace", R"({"id":"m-new","workspace_id":"ws-a"})"),
         ok_reply("s3", R"({"ok":true})")},
        {"an unknown id", request("s4", "meeting.set_workspace", R"({"id":"gone","workspace_id":"ws-a"})"),
         error_reply("s4", "meeting_not_found", "meeting gone does not exist")},
        {"without workspace_id", request("s5", "meeting.set_workspace", R"({"id":"m-new"})"),
         error_reply("s5", "invalid_params", "meeting.set_workspace requires {id, workspace_id}")},
        {"workspace_id null", request("s6", "meeting.set_workspace", R"({"id":"m-new","workspace_id":null})"),
         error_reply("s6", "invalid_params", "meeting.set_workspace requires {id, workspace_id}")},
        {"nothing changed by the failures", request("s7", "meeting.get", R"({"id":"m-new"})"),
         ok_reply("s7", R"({"audio_path":"","meeting":{"created_at_utc_ms":5000,"id":"m-new","title":"Planning","workspace_id":"ws-a"},"transcript":[]})")},
    });
}

// Reading a meeting needs the segments table and listing does not, so one damaged table fails
// meeting.get while meeting.list still answers.
TEST_F(MeetingMethods, AStoreFailureIsAnsweredInternalWithTheStoreText) {
    // Someone else breaks the database under the running engine.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
    // Dropping a table needs the write lock. Should the engine hold a lock at that moment, SQLite
    // retries for up to 2000 ms before it reports busy.
    sqlite3_busy_timeout(raw, 2000);
    // EXPECT, not ASSERT, so that a failure still reaches sqlite3_close. The error text belongs to
    // the connection and has to be read before the close.
    EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE segments", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    expect_replies({
        {"get", request("i1", "meeting.get", R"({"id":"m-old"})"),
         error_reply("i1", "internal", "sqlite: no such table: segments")},
        {"the engine goes on serving", request("i2", "meeting.list", R"({"limit":1})"),
         ok_reply("i2", "[" + kPlanning + "]")},
    });
}

}  // namespace
