// caption.feed through the real engine during a recording with live transcription on (random-weight tiny
// model, private audio server): refusals, the recording window on checked arithmetic, what is stored, and
// the relabelling of a meeting-audio segment. The segment is put into the store through a connection of the
// test's own while the engine records, so the caption has a known segment to relabel.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_session.h"
#include "clock/utc_clock.h"
#include "store/store.h"

namespace veska::test {
namespace {

// Feeds caption turns to a recording engine and checks its replies, its events and the rows it
// leaves behind. The fixture starts a recording dated 60 s back, so turns in its first seconds
// already lie in the past, and stops it after the test. Stored turns are read over a separate
// SQLite connection, while the session's list of lines shows what was written just before a reply.
// Unreadable turns store nothing at all, whereas a turn outside the window ends the request and
// keeps the turns before it.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct StoredTurn {
    std::string key, name;
    bool local;
    // Milliseconds on the recording clock, negative for a turn that began before its 0.
    std::int64_t start_ms, end_ms;
    bool operator==(const StoredTurn &) const = default;
};

// The caption turns of a meeting, read through a connection of the test's own.
std::vector<StoredTurn> stored_turns(const std::filesystem::path &db, const std::string &meeting) {
    std::vector<StoredTurn> turns;
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db;
        // SQLite usually gives out a handle even when the open fails, and it must be closed;
        // closing a null one does nothing.
        sqlite3_close(handle);
        return turns;
    }
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT speaker_key, speaker_name, is_local_user, start_ms, end_ms FROM caption_turns "
                       "WHERE meeting_id = ?1 ORDER BY id",
                       -1, &select, nullptr);
    sqlite3_bind_text(select, 1, meeting.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW) {
        // Filled by position, so the SELECT's columns and the fields of StoredTurn must keep the
        // same order. SQLite may free the text at the next step, so it is copied into strings
        // here.
        turns.push_back({reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
                         reinterpret_cast<const char *>(sqlite3_column_text(select, 1)),
                         sqlite3_column_int(select, 2) != 0, sqlite3_column_int64(select, 3),
                         sqlite3_column_int64(select, 4)});
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one
    // open.
    sqlite3_finalize(select);
    sqlite3_close(handle);
    return turns;
}

// Leaves out speaker_key and is_local_user, which are optional: Eve's turn is stored with her name
// as the key and as not local.
nlohmann::json turn(const std::string &name, std::int64_t start, std::int64_t end) {
    return {{"speaker_name", name}, {"start_utc_ms", start}, {"end_utc_ms", end}};
}

// A recording whose clock started a minute ago, with the tiny model transcribing live.
class CaptionFeed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.request("model.load", {{"name", "tiny"}}, 60s).ok());
        // The window for turns runs from this start to now. The latest turn made by on_clock ends
        // at 13 s, far inside the 60 s.
        auto started = engine.request("recording.start", {{"meeting_name", "Weekly sync"},
                                                          {"workspace_id", "w"},
                                                          {"chunk_seconds", 2},
                                                          {"started_at_utc_ms", t0}});
        ASSERT_TRUE(started.ok()) << started.line;
        meeting = started.result()["recording_id"];
    }
    void TearDown() override { EXPECT_TRUE(engine.request("recording.stop", nullptr, 120s).ok()); }

    EngineSession::Reply feed(std::vector<nlohmann::json> turns) {
        return engine.request("caption.feed", {{"turns", nlohmann::json(std::move(turns))}});
    }
    void expect_error(const EngineSession::Reply &reply, const std::string &code, const std::string &message,
                      const char *name) {
        EXPECT_EQ(reply.code(), code) << name << ": " << reply.line;
        EXPECT_EQ(reply.message(), message) << name;
    }
    // A turn whose times are `from` to `to` on the recording clock (the feed moves them 1.5 s earlier).
    nlohmann::json on_clock(const std::string &name, std::int64_t from, std::int64_t to) {
        // Adding 1500 cancels the feed's shift: `from` 2000 is sent as t0 + 3500 and stored as
        // 2000.
        return turn(name, t0 + 1500 + from, t0 + 1500 + to);
    }

    EngineSession engine{true};
    const std::int64_t t0 = clock::utc_ms() - 60'000;
    std::string meeting;
};

TEST_F(CaptionFeed, RefusedWhilePausedAndForUnreadableTurnsStoringNothing) {
    const std::string requires_turns = "caption.feed requires turns";
    ASSERT_TRUE(engine.request("recording.pause").ok());
    // An empty list is accepted while recording, so only the pause can be the reason here.
    expect_error(feed({}), "invalid_params", "recording is paused", "paused, no turns");
    expect_error(engine.request("caption.feed", {{"turns", 5}}), "invalid_params", "recording is paused",
                 "paused comes before reading the turns");
    ASSERT_TRUE(engine.request("recording.resume").ok());

    auto empty = feed({});
    EXPECT_EQ(empty.result(), (nlohmann::json{{"accepted", 0}}));

    // Acceptable on its own. Each bad turn below is a copy with a single field spoiled, so the
    // refusal can only come from that field.
    const nlohmann::json good = on_clock("Ana", 0, 1000);
    nlohmann::json no_name = good;
    no_name.erase("speaker_name");
    nlohmann::json local_null = good;
    local_null["is_local_user"] = nullptr;
    nlohmann::json fractional = good;
    fractional["start_utc_ms"] = 1.5;
    nlohmann::json key_number = good;
    key_number["speaker_key"] = 7;
    struct Case {
        const char *name;
        nlohmann::json params;
    } cases[] = {
        {"no params", nullptr},
        {"no turns", nlohmann::json::object()},
        {"turns not a list", {{"turns", good}}},
        {"a turn without speaker_name", {{"turns", nlohmann::json::array({good, no_name})}}},
        {"is_local_user null", {{"turns", nlohmann::json::array({good, local_null})}}},
        {"a fractional time", {{"turns", nlohmann::json::array({good, fractional})}}},
        {"speaker_key a number", {{"turns", nlohmann::json::array({good, key_number})}}},
    };
    for (const Case &c : cases) expect_error(engine.request("caption.feed", c.params), "invalid_params", requires_turns, c.name);
    // In four of the cases a good turn stands before the bad one, so a feed that stored turns
    // while still reading the list would leave rows here.
    EXPECT_TRUE(stored_turns(engine.db_path(), meeting).empty()) << "all turns or none";
}

TEST_F(CaptionFeed, TurnsOutsideTheWindowEndTheRequestAndEarlierTurnsStay) {
    nlohmann::json keyed = on_clock("Ana Lima", 2000, 4000);
    keyed["speaker_key"] = "spk-1";
    keyed["is_local_user"] = true;
    // Stored as -3500 to 1500, as 1500 comes off both times; the negative start is kept, not cut
    // to 0. A null key counts as a missing one, and the name takes its place.
    nlohmann::json null_key = turn("Bo", t0 - 2000, t0 + 3000);  // began before the recording
    null_key["speaker_key"] = nullptr;
    nlohmann::json empty_key = on_clock("Cy", 0, 10);
    empty_key["speaker_key"] = "";
    // The end comes to 1499 - 1500 = -1 on the recording clock, one millisecond short.
    const nlohmann::json too_early = turn("Dee", t0, t0 + 1499);  // ends before the recording clock's 0
    // The fourth turn is refused: the three before it are stored, and the one after it is not,
    // although its own times are fine.
    auto reply = feed({keyed, null_key, empty_key, too_early, on_clock("Never", 0, 1)});
    expect_error(reply, "clock_unsynced",
                 "caption turn " + std::to_string(t0) + ".." + std::to_string(t0 + 1499) +
                     " UTC is outside the recording window",
                 "before the window");

    // Ten seconds ahead is still 8.5 s ahead after the shift, so the turn starts too late. Eve's
    // turn before it is stored.
    const std::int64_t future = clock::utc_ms() + 10'000;
    expect_error(feed({on_clock("Eve", 5000, 6000), turn("Fay", future, future + 1000)}), "clock_unsynced",
                 "caption turn " + std::to_string(future) + ".." + std::to_string(future + 1000) +
                     " UTC is outside the recording window",
                 "in the future");

    // Times from outside may be anything: a shift that does not fit is outside the window too.
    struct Extreme {
        // kMin cannot be moved earlier without overflowing, which rules out each pair that holds
        // it, be it as the start or as the end. {kMax, kMax} does fit after the shift, but starts
        // in the future.
        std::int64_t start, end;
    } extremes[] = {{kMin, kMax}, {kMin, kMin}, {kMax, kMax}, {kMax, kMin}, {0, kMin}};
    for (const Extreme &e : extremes) {
        expect_error(feed({turn("Gil", e.start, e.end)}), "clock_unsynced",
                     "caption turn " + std::to_string(e.start) + ".." + std::to_string(e.end) +
                         " UTC is outside the recording window",
                     "extreme");
    }
    // From the epoch to the end of time lies across the whole recording, so it is taken.
    EXPECT_EQ(feed({turn("Hal", 0, kMax)}).result(), (nlohmann::json{{"accepted", 1}}));

    // Sent times less t0 and 1500, in the order they were fed across all the requests above. Hal's
    // end shows that a late end is stored as it is; only a start in the future is refused. Dee,
    // Never, Fay and Gil must not appear.
    const std::vector<StoredTurn> expected = {
        {"spk-1", "Ana Lima", true, 2000, 4000},
        {"Bo", "Bo", false, -3500, 1500},
        {"", "Cy", false, 0, 10},
        {"Eve", "Eve", false, 5000, 6000},
        {"Hal", "Hal", false, -t0 - 1500, kMax - t0 - 1500},
    };
    EXPECT_EQ(stored_turns(engine.db_path(), meeting), expected);
}

TEST_F(CaptionFeed, RelabelsStoredMeetingAudioBeforeTheReply) {
    {
        auto second = store::open(engine.db_path().string());
        ASSERT_TRUE(second);
        // Both segments cover the same time, so only their source can decide which one the caption
        // relabels.
        ASSERT_TRUE(second->append_segment(meeting, {"remote words", 10'000, 12'000, "source:system", "Meeting audio", 0.5f}));
        ASSERT_TRUE(second->append_segment(meeting, {"my words", 10'000, 12'000, "source:microphone", "You", 0.5f}));
    }
    // Names and keys are data, whatever characters they hold.
    const std::string key = "k%_'\"\\ 1";
    // Quotes, % and _ mean something in SQL text or LIKE patterns, so a name or key pasted into a
    // statement would show up here.
    const std::string name = "Zoë O'Neil \"%\"";
    nlohmann::json ana = on_clock(name, 9'000, 13'000);
    ana["speaker_key"] = key;
    auto reply = feed({ana});
    EXPECT_EQ(reply.result(), (nlohmann::json{{"accepted", 1}}));
    // The last line is the reply, so this is the one right before it. It refers into the session's
    // list, which the next request may reallocate, so it has to be used before then.
    const auto &renamed = engine.lines()[engine.lines().size() - 2];
    EXPECT_EQ(renamed["event"], "speaker.renamed");
    EXPECT_EQ(renamed["payload"], (nlohmann::json{{"meeting_id", meeting},
                                                  {"speaker_id", "caption:" + key},
                                                  {"old", "Meeting audio"},
                                                  {"new", name},
                                                  {"source", "meet_caption"},
                                                  {"start_ms", 10'000},
                                                  {"end_ms", 12'000}}));
    EXPECT_EQ(engine.payloads("speaker.renamed").size(), 1u) << "the microphone's segment is not a caption's";

    // Asked of the engine again, to show that the new label is what a client reads and not just
    // what the event announced.
    auto transcript = engine.request("meeting.get", {{"id", meeting}}).result()["transcript"];
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(transcript[0]["speaker_id"], "caption:" + key);
    EXPECT_EQ(transcript[0]["speaker_label"], name);
    EXPECT_EQ(transcript[1]["speaker_label"], "You");

    // A second speaker as long over the segment: no one holds 60 %, so it is meeting audio again.
    feed({on_clock("Bob", 9'000, 13'000)});
    // Each of the two turns covers all 2,000 ms of the segment, so each speaker has half of the
    // captioned time. The event's old label is the caption name, and the id returns to the
    // source's.
    EXPECT_EQ(engine.payloads("speaker.renamed").back(), (nlohmann::json{{"meeting_id", meeting},
                                                                          {"speaker_id", "source:system"},
                                                                          {"old", name},
                                                                          {"new", "Meeting audio"},
                                                                          {"source", "meet_caption"},
                                                                          {"start_ms", 10'000},
                                                                          {"end_ms", 12'000}}));
}

TEST(CaptionFeedIdle, NeedsARecording) {
    // The params are well formed, so the refusal can only come from there being no recording.
    EngineSession engine;
    auto reply = engine.request("caption.feed", {{"turns", nlohmann::json::array()}});
    EXPECT_EQ(reply.code(), "no_active_recording");
    EXPECT_EQ(reply.message(), "caption turns require an active recording");
}

}  // namespace
}  // namespace veska::test
