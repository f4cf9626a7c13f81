// Meetings and segments: listing order, limits and the workspace filter, segment order, completion,
// deletion, unknown meeting ids and stored values of the wrong type.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace {

using namespace store_test;
using veska::store::MeetingRow;
using veska::store::Store;

std::vector<std::string> ids(const std::vector<MeetingRow> &rows) {
    std::vector<std::string> out;
    for (const MeetingRow &row : rows) out.push_back(row.id);
    return out;
}

TEST(StoreMeetings, CreatedRowReadsBackWithDefaultsAndSummary) {
    Store store = open_store(":memory:");
    MeetingRow given = meeting("m1", 1700000000123, "workspace-7");
    given.started_at_utc_ms = 1700000000456;
    given.completed_utc_ms = 5;  // not written by create
    given.audio_path = "/ignored.wav";
    given.duration_s = 9.5;
    given.transcript_count = 42;
    ASSERT_TRUE(store.create_meeting(given));

    auto row = store.get_row("m1");
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(*row, (MeetingRow{"m1", "Meeting m1", "workspace-7", 1700000000123, 1700000000456, std::nullopt,
                                std::nullopt, std::nullopt, 0}));

    auto summary = veska::store::row_to_summary_public(*row);
    EXPECT_EQ(summary, (veska::protocol::MeetingSummary{"m1", "Meeting m1", 1700000000123, "workspace-7", std::nullopt}));

    auto duplicate = store.create_meeting(meeting("m1"));
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().is<StoreError::Sqlite>());
    EXPECT_EQ(duplicate.error().text().rfind("sqlite: ", 0), 0u);
}

TEST(StoreMeetings, ListIsNewestFirstThenByDescendingId) {
    Store store = open_store(":memory:");
    for (auto [id, created] : std::vector<std::pair<std::string, std::int64_t>>{
             {"a", 100}, {"b", 300}, {"d", 200}, {"c", 300}, {"e", -5}}) {
        ASSERT_TRUE(store.create_meeting(meeting(id, created)));
    }
    EXPECT_EQ(ids(*store.list_meetings(std::nullopt, std::nullopt)),
              (std::vector<std::string>{"c", "b", "d", "a", "e"}));
}

TEST(StoreMeetings, ListLimit) {
    Store store = open_store(":memory:");
    for (int i = 0; i < 201; ++i) ASSERT_TRUE(store.create_meeting(meeting("m" + std::to_string(i), i)));

    struct Case {
        const char *name;
        std::optional<std::uint32_t> limit;
        std::size_t rows;
    };
    const Case cases[] = {
        {"no limit gives 200", std::nullopt, 200},
        {"zero gives none", 0u, 0},
        {"one gives the newest", 1u, 1},
        {"more than exist gives all", 1000u, 201},
        {"largest limit", UINT32_MAX, 201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = store.list_meetings(std::nullopt, c.limit);
        ASSERT_TRUE(rows) << rows.error().text();
        ASSERT_EQ(rows->size(), c.rows);
        if (!rows->empty()) {
            EXPECT_EQ(rows->front().id, "m200");
        }
    }
}

TEST(StoreMeetings, ListWorkspaceFilterIsExact) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("lower", 1, "w1")));
    ASSERT_TRUE(store.create_meeting(meeting("upper", 2, "W1")));
    ASSERT_TRUE(store.create_meeting(meeting("longer", 3, "w10")));
    ASSERT_TRUE(store.create_meeting(meeting("empty", 4, "")));
    ASSERT_TRUE(store.create_meeting(meeting("pattern", 5, "w%")));

    struct Case {
        std::optional<std::string_view> workspace;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"w1", {"lower"}},
        {"W1", {"upper"}},
        {"", {"empty"}},
        {"w%", {"pattern"}},
        {"none", {}},
        {std::nullopt, {"pattern", "empty", "longer", "upper", "lower"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workspace ? "\"" + std::string(*c.workspace) + "\"" : "no filter");
        auto rows = store.list_meetings(c.workspace, std::nullopt);
        ASSERT_TRUE(rows) << rows.error().text();
        EXPECT_EQ(ids(*rows), c.expected);
    }
}

TEST(StoreMeetings, GetMeetingOrdersSegmentsByStartThenInsertion) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m1", 77)));
    auto with_confidence = segment("c", 500, 900, "source:microphone", "You");
    with_confidence.confidence = 0.75f;
    ASSERT_TRUE(store.append_segment("m1", with_confidence));
    ASSERT_TRUE(store.append_segment("m1", segment("a1", 100, 200)));
    ASSERT_TRUE(store.append_segment("m1", segment("b", 300, 400, "caption:k", "Kim")));
    ASSERT_TRUE(store.append_segment("m1", segment("a2", 100, 150)));

    auto detail = store.get_meeting("m1");
    ASSERT_TRUE(detail) << detail.error().text();
    std::vector<veska::protocol::TranscriptSegmentDto> expected = {
        segment("a1", 100, 200), segment("a2", 100, 150), segment("b", 300, 400, "caption:k", "Kim"),
        with_confidence};
    EXPECT_EQ(detail->transcript, expected);
    EXPECT_EQ(detail->audio_path, "");
    EXPECT_EQ(detail->meeting.id, "m1");
    EXPECT_EQ(detail->meeting.created_at_utc_ms, 77);
    EXPECT_EQ(store.get_row("m1")->transcript_count, 4);
}

TEST(StoreMeetings, CompleteOnlyOnce) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m1", 1000)));
    ASSERT_TRUE(store.append_segment("m1", segment("one", 0, 10)));
    ASSERT_TRUE(store.append_segment("m1", segment("two", 10, 20)));

    auto completed = store.complete_meeting("m1", "/rec/m1.wav", 9000, 8.25);
    ASSERT_TRUE(completed) << completed.error().text();
    EXPECT_EQ(*completed, (MeetingRow{"m1", "Meeting m1", "ws", 1000, 1000, 9000, "/rec/m1.wav", 8.25, 2}));
    EXPECT_EQ(store.get_meeting("m1")->audio_path, "/rec/m1.wav");
    EXPECT_EQ(store.get_meeting("m1")->meeting.duration_s, 8.25);

    auto again = store.complete_meeting("m1", "/other.wav", 9999, 1.0);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<StoreError::NotFound>());
    EXPECT_EQ(again.error().text(), "meeting m1 not found");
    EXPECT_EQ(*store.get_row("m1"), *completed);

    // A completed meeting still gains segments (a whole-file transcription) and changes workspace.
    ASSERT_TRUE(store.append_segment("m1", segment("whole file", 0, 8250)));
    ASSERT_TRUE(store.set_workspace("m1", "filed"));
    ASSERT_TRUE(store.set_workspace("m1", "filed")) << "setting the same workspace again succeeds";
    EXPECT_EQ(store.get_row("m1")->transcript_count, 3);
    EXPECT_EQ(store.get_row("m1")->workspace_id, "filed");
}

TEST(StoreMeetings, CompleteWithoutAudioPathKeepsTheStoredOne) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    Store store = open_store(path);
    ASSERT_TRUE(store.create_meeting(meeting("kept")));
    ASSERT_TRUE(store.create_meeting(meeting("none")));
    RawDb(path).exec("UPDATE meetings SET audio_path = '/rec/kept.wav' WHERE id = 'kept'");

    auto kept = store.complete_meeting("kept", std::nullopt, 5, 0.5);
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->audio_path, "/rec/kept.wav");

    auto none = store.complete_meeting("none", std::nullopt, 5, 0.5);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_EQ(none->audio_path, std::nullopt);
    EXPECT_EQ(store.get_meeting("none")->audio_path, "");
}

TEST(StoreMeetings, DeleteRemovesTheMeetingWithItsSegmentsAndTurns) {
    Store store = open_store(":memory:");
    for (const char *id : {"gone", "stays"}) {
        ASSERT_TRUE(store.create_meeting(meeting(id)));
        ASSERT_TRUE(store.append_segment(id, segment("text", 0, 1000, "source:system", "Meeting audio")));
        ASSERT_TRUE(store.record_caption_turn(id, "ann", "Ann", false, 0, 1000));
    }
    ASSERT_TRUE(store.delete_meeting("gone"));
    EXPECT_EQ(error_text(store.get_row("gone")), "meeting gone not found");
    EXPECT_EQ(error_text(store.delete_meeting("gone")), "meeting gone not found");

    // A new meeting under the same id starts empty: no segment or caption turn of the old one survived.
    ASSERT_TRUE(store.create_meeting(meeting("gone")));
    EXPECT_TRUE(store.get_meeting("gone")->transcript.empty());
    EXPECT_EQ(*store.caption_attribution_for_range("gone", 0, 1000), std::nullopt);

    EXPECT_EQ(store.get_meeting("stays")->transcript.size(), 1u);
    EXPECT_TRUE(store.caption_attribution_for_range("stays", 0, 1000)->has_value());
}

TEST(StoreMeetings, UnknownMeetingIsNotFoundAndNothingIsWritten) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("real")));

    struct Case {
        const char *operation;
        std::function<std::optional<StoreError>(Store &)> run;
    };
    auto error_of = [](const auto &result) { return result ? std::nullopt : std::optional(result.error()); };
    const Case cases[] = {
        {"get_row", [&](Store &s) { return error_of(s.get_row("ghost")); }},
        {"get_meeting", [&](Store &s) { return error_of(s.get_meeting("ghost")); }},
        {"set_workspace", [&](Store &s) { return error_of(s.set_workspace("ghost", "w")); }},
        {"append_segment", [&](Store &s) { return error_of(s.append_segment("ghost", segment("t", 0, 1))); }},
        {"complete_meeting", [&](Store &s) { return error_of(s.complete_meeting("ghost", "/a.wav", 1, 1.0)); }},
        {"delete_meeting", [&](Store &s) { return error_of(s.delete_meeting("ghost")); }},
        {"record_caption_turn",
         [&](Store &s) { return error_of(s.record_caption_turn("ghost", "k", "K", false, 0, 1000)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        auto error = c.run(store);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->is<StoreError::NotFound>());
        EXPECT_EQ(error->text(), "meeting ghost not found");
    }

    // The operations that never answer NotFound find nothing.
    EXPECT_EQ(store.list_meetings("ghost", std::nullopt)->size(), 0u);
    EXPECT_EQ(*store.caption_attribution_for_range("ghost", 0, 1000), std::nullopt);
    EXPECT_TRUE(store.apply_caption_labels("ghost", 0, 1000)->empty());

    // Nothing was left behind under the id: a meeting created with it now has no segments or turns.
    EXPECT_EQ(ids(*store.list_meetings(std::nullopt, std::nullopt)), std::vector<std::string>{"real"});
    ASSERT_TRUE(store.create_meeting(meeting("ghost")));
    EXPECT_TRUE(store.get_meeting("ghost")->transcript.empty());
    EXPECT_EQ(*store.caption_attribution_for_range("ghost", 0, 1000), std::nullopt);
}

TEST(StoreMeetings, StoredValueOfTheWrongTypeIsADatabaseError) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    Store store = open_store(path);
    ASSERT_TRUE(store.create_meeting(meeting("bad-time")));
    ASSERT_TRUE(store.create_meeting(meeting("bad-confidence")));
    ASSERT_TRUE(store.append_segment("bad-confidence", segment("t", 0, 1)));
    {
        RawDb raw(path);
        raw.exec("UPDATE meetings SET created_at_utc_ms = 'yesterday' WHERE id = 'bad-time'");
        raw.exec("UPDATE segments SET confidence = 'high' WHERE meeting_id = 'bad-confidence'");
    }
    struct Case {
        const char *what;
        std::string error;
    };
    const Case cases[] = {
        {"text in an integer column", error_text(store.get_row("bad-time"))},
        {"text in a confidence", error_text(store.get_meeting("bad-confidence"))},
        {"listing a bad row", error_text(store.list_meetings(std::nullopt, std::nullopt))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.rfind("sqlite: column ", 0), 0u) << c.error;
    }
}

}  // namespace
