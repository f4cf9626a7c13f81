// The caption vote and relabelling over stored rows: which turns a vote counts, how stored segments follow
// later caption turns, which segments are never touched, and times at the ends of the 64-bit range.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace {

using namespace store_test;
using veska::store::CaptionAttribution;
using veska::store::CaptionLabelUpdate;
using veska::store::Store;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Turn {
    std::string key;
    std::string name;
    std::int64_t start_ms;
    std::int64_t end_ms;
    bool local = false;
};

CaptionAttribution won(std::string key, std::string name) { return {std::move(key), std::move(name)}; }

// The vote itself is the speakers module's (its table tests need no database); here: which of the stored
// turns it is given.
TEST(CaptionVote, CountsTheMeetingsOwnRemoteTurnsInTheOrderStored) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.create_meeting(meeting("other")));
    // Another meeting's turns over the same time never take part.
    ASSERT_TRUE(store.record_caption_turn("other", "zed", "Zed", false, kMin, kMax));
    const Turn turns[] = {
        {"a", "Ann", 0, 500}, {"me", "Me", 0, 1000, true}, {"b", "Bob", 500, 700}, {"a", "Ann Lee", 700, 1000},
        {"b", "Bob", 1000, 2000},
    };
    for (const Turn &t : turns) ASSERT_TRUE(store.record_caption_turn("m", t.key, t.name, t.local, t.start_ms, t.end_ms));

    struct Case {
        const char *name;
        std::int64_t start_ms;
        std::int64_t end_ms;
        std::optional<CaptionAttribution> winner;
    };
    const Case cases[] = {
        {"the last counted name, local turns left out", 0, 1000, won("a", "Ann Lee")},
        {"only the overlapping turns", 1000, 2000, won("b", "Bob")},
        {"no turns", 5000, 6000, std::nullopt},
        {"the whole 64-bit range", kMin, kMax, won("b", "Bob")},
    };
    for (const Case &c : cases) {
        auto winner = store.caption_attribution_for_range("m", c.start_ms, c.end_ms);
        ASSERT_TRUE(winner) << winner.error().text();
        EXPECT_EQ(*winner, c.winner) << c.name;
    }
}

std::vector<std::pair<std::string, std::string>> speakers(Store &store, const std::string &meeting_id) {
    std::vector<std::pair<std::string, std::string>> out;
    auto detail = store.get_meeting(meeting_id);
    if (!detail) {
        ADD_FAILURE() << detail.error().text();
        return out;
    }
    for (const auto &s : detail->transcript) {
        out.emplace_back(s.speaker_id.value_or("NULL"), s.speaker_label.value_or("NULL"));
    }
    return out;
}

TEST(CaptionLabels, SegmentsFollowLaterTurnsAndOtherSourcesAreNeverTouched) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.append_segment("m", segment("system", 0, 1000, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.append_segment("m", segment("mic", 0, 1000, "source:microphone", "You")));
    ASSERT_TRUE(store.append_segment("m", segment("both", 0, 1000, "source:multiple", "Multiple speakers")));
    ASSERT_TRUE(store.append_segment("m", segment("unlabelled", 0, 1000)));
    const std::pair<std::string, std::string> untouched[] = {
        {"source:microphone", "You"}, {"source:multiple", "Multiple speakers"}, {"NULL", "NULL"}};

    struct Step {
        const char *name;
        Turn turn;
        std::vector<CaptionLabelUpdate> updates;
        std::pair<std::string, std::string> system_segment;
    };
    const Step steps[] = {
        {"Ann's turn names the segment", {"ann", "Ann", 0, 1000},
         {{"caption:ann", "Meeting audio", "Ann", 0, 1000}}, {"caption:ann", "Ann"}},
        {"Bob's shorter turn takes Ann below 60 %", {"bob", "Bob", 0, 800},
         {{"source:system", "Ann", "Meeting audio", 0, 1000}}, {"source:system", "Meeting audio"}},
        {"Bob's second turn makes Bob the speaker", {"bob", "Bob", 0, 1000},
         {{"caption:bob", "Meeting audio", "Bob", 0, 1000}}, {"caption:bob", "Bob"}},
        {"Bob renamed under the same key", {"bob", "Robert", 0, 1000},
         {{"caption:bob", "Bob", "Robert", 0, 1000}}, {"caption:bob", "Robert"}},
        {"an unchanged segment is neither written nor reported", {"me", "Me", 0, 1000, true}, {},
         {"caption:bob", "Robert"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Turn &t = step.turn;
        ASSERT_TRUE(store.record_caption_turn("m", t.key, t.name, t.local, t.start_ms, t.end_ms));
        auto updates = store.apply_caption_labels("m", t.start_ms, t.end_ms);
        ASSERT_TRUE(updates) << updates.error().text();
        EXPECT_EQ(*updates, step.updates);
        auto now = speakers(store, "m");
        ASSERT_EQ(now.size(), 4u);
        EXPECT_EQ(now[0], step.system_segment);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(now[i + 1], untouched[i]);
    }
}

TEST(CaptionLabels, MissingLabelCountsAsChangedAndReportsMeetingAudio) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.append_segment("m", segment("no label", 0, 1000, "source:system")));
    ASSERT_TRUE(store.append_segment("m", segment("named", 2000, 3000, "caption:kim")));
    ASSERT_TRUE(store.record_caption_turn("m", "kim", "Kim", false, 2000, 3000));

    auto updates = store.apply_caption_labels("m", 0, 3000);
    ASSERT_TRUE(updates) << updates.error().text();
    EXPECT_EQ(*updates, (std::vector<CaptionLabelUpdate>{{"source:system", "Meeting audio", "Meeting audio", 0, 1000},
                                                         {"caption:kim", "Meeting audio", "Kim", 2000, 3000}}));
    EXPECT_EQ(speakers(store, "m"), (std::vector<std::pair<std::string, std::string>>{
                                        {"source:system", "Meeting audio"}, {"caption:kim", "Kim"}}));
    EXPECT_TRUE(store.apply_caption_labels("m", 0, 3000)->empty());
}

TEST(CaptionLabels, OnlyOverlappingSegmentsInInsertionOrderJudgedOverTheirOwnTime) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.append_segment("m", segment("later", 2000, 3000, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.append_segment("m", segment("earlier", 0, 1000, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.append_segment("m", segment("outside", 5000, 6000, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.append_segment("m", segment("touching", 3000, 4000, "source:system", "Meeting audio")));
    // Ann covers everything; Bob is the larger part of [0, 3000) but not of either segment inside it.
    ASSERT_TRUE(store.record_caption_turn("m", "ann", "Ann", false, 0, 6000));
    ASSERT_TRUE(store.record_caption_turn("m", "bob", "Bob", false, 1000, 2000));
    ASSERT_TRUE(store.record_caption_turn("m", "bob", "Bob", false, 1000, 2000));

    auto updates = store.apply_caption_labels("m", 0, 3000);
    ASSERT_TRUE(updates) << updates.error().text();
    EXPECT_EQ(*updates, (std::vector<CaptionLabelUpdate>{{"caption:ann", "Meeting audio", "Ann", 2000, 3000},
                                                         {"caption:ann", "Meeting audio", "Ann", 0, 1000}}));
    auto now = speakers(store, "m");
    EXPECT_EQ(now[2], (std::pair<std::string, std::string>{"source:system", "Meeting audio"}));  // touching
    EXPECT_EQ(now[3], (std::pair<std::string, std::string>{"source:system", "Meeting audio"}));  // outside
}

TEST(CaptionLabels, KeysAndNamesAreDataAndCaptionIdsMatchInAnyCase) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.append_segment("m", segment("upper", 0, 1000, "CAPTION:old", "Old")));
    ASSERT_TRUE(store.append_segment("m", segment("no colon", 0, 1000, "captionx", "X")));
    ASSERT_TRUE(store.append_segment("m", segment("longer id", 0, 1000, "source:systems", "Y")));
    const std::string key = "x%' OR '1'='1'; DROP TABLE segments; --_";
    const std::string name = "O'Brien \"Bob\" 100% _\\";
    ASSERT_TRUE(store.record_caption_turn("m", key, name, false, 0, 1000));

    auto updates = store.apply_caption_labels("m", 0, 1000);
    ASSERT_TRUE(updates) << updates.error().text();
    EXPECT_EQ(*updates, (std::vector<CaptionLabelUpdate>{{"caption:" + key, "Old", name, 0, 1000}}));
    EXPECT_EQ(speakers(store, "m"), (std::vector<std::pair<std::string, std::string>>{
                                        {"caption:" + key, name}, {"captionx", "X"}, {"source:systems", "Y"}}));
    EXPECT_EQ(*store.caption_attribution_for_range("m", 0, 1000), won(key, name));
}

TEST(CaptionLabels, SegmentsAtTheEndsOfTheRange) {
    Store store = open_store(":memory:");
    ASSERT_TRUE(store.create_meeting(meeting("m")));
    ASSERT_TRUE(store.append_segment("m", segment("all", kMin, kMax, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.append_segment("m", segment("top", kMax - 10, kMax, "source:system", "Meeting audio")));
    ASSERT_TRUE(store.record_caption_turn("m", "ann", "Ann", false, kMin, kMax));

    auto updates = store.apply_caption_labels("m", kMin, kMax);
    ASSERT_TRUE(updates) << updates.error().text();
    EXPECT_EQ(*updates, (std::vector<CaptionLabelUpdate>{{"caption:ann", "Meeting audio", "Ann", kMin, kMax},
                                                         {"caption:ann", "Meeting audio", "Ann", kMax - 10, kMax}}));
}

}  // namespace
