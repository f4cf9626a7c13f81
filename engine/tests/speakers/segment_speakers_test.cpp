// The caption vote and the relabel rule as pure functions over turns and segments, without a database: who
// wins a stretch of meeting audio, which segments follow captions, and times at the ends of the 64-bit range.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speakers/segment_speakers.h"

namespace veska::speakers {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

CaptionTurnRecord turn(std::string key, std::string name, std::int64_t start, std::int64_t end, bool local = false) {
    return {std::move(key), std::move(name), start, end, local};
}

CaptionAttribution won(std::string key, std::string name) { return {std::move(key), std::move(name)}; }

TEST(CaptionVote, Table) {
    struct Case {
        const char *name;
        std::vector<CaptionTurnRecord> turns;
        std::int64_t start_ms;
        std::int64_t end_ms;
        std::optional<CaptionAttribution> winner;
    };
    const Case cases[] = {
        {"700 against 300", {turn("a", "Ann", 0, 700), turn("b", "Bob", 700, 1000)}, 0, 1000, won("a", "Ann")},
        {"500 against 500", {turn("a", "Ann", 0, 500), turn("b", "Bob", 500, 1000)}, 0, 1000, std::nullopt},
        {"400 against 600", {turn("a", "Ann", 0, 400), turn("b", "Bob", 400, 1000)}, 0, 1000, won("b", "Bob")},
        {"just under 60 %", {turn("a", "Ann", 0, 599), turn("b", "Bob", 599, 1000)}, 0, 1000, std::nullopt},
        {"exactly 60 % of three",
         {turn("a", "Ann", 0, 600), turn("b", "Bob", 600, 900), turn("c", "Cy", 900, 1000)}, 0, 1000,
         won("a", "Ann")},
        {"turns of one key add up",
         {turn("a", "Ann", 0, 200), turn("b", "Bob", 200, 500), turn("a", "Ann", 500, 1000)}, 0, 1000,
         won("a", "Ann")},
        {"the last counted name wins", {turn("a", "Ann", 0, 500), turn("a", "Ann Lee", 500, 1000)}, 0, 1000,
         won("a", "Ann Lee")},
        {"a turn outside the range does not rename", {turn("a", "Ann", 0, 1000), turn("a", "Later", 2000, 3000)}, 0,
         1000, won("a", "Ann")},
        {"one name under two keys is two speakers", {turn("k1", "Sam", 0, 500), turn("k2", "Sam", 500, 1000)}, 0,
         1000, std::nullopt},
        {"local turns never count", {turn("me", "Me", 0, 1000, true), turn("a", "Ann", 0, 100)}, 0, 1000,
         won("a", "Ann")},
        {"only local turns", {turn("me", "Me", 0, 1000, true)}, 0, 1000, std::nullopt},
        {"turns that only touch the range", {turn("a", "Ann", -500, 0), turn("b", "Bob", 1000, 1500)}, 0, 1000,
         std::nullopt},
        {"only the part inside the range counts", {turn("a", "Ann", -1000, 500), turn("b", "Bob", 500, 900)}, 0,
         1000, std::nullopt},
        {"no turns", {}, 0, 1000, std::nullopt},
        {"empty range", {turn("a", "Ann", 0, 1000)}, 500, 500, std::nullopt},
        {"reversed turn", {turn("a", "Ann", 800, 200)}, 0, 1000, std::nullopt},
        {"reversed range", {turn("a", "Ann", 0, 1000)}, 800, 200, std::nullopt},
        // Times at the ends of the 64-bit range: overlaps and sums clamp instead of overflowing.
        {"turn and range span every value", {turn("a", "Ann", kMin, kMax)}, kMin, kMax, won("a", "Ann")},
        {"two speakers span every value", {turn("a", "Ann", kMin, kMax), turn("b", "Bob", kMin, kMax)}, kMin, kMax,
         std::nullopt},
        {"a clamped overlap against a small one", {turn("a", "Ann", kMin, kMax), turn("b", "Bob", 0, 1000)}, kMin,
         kMax, won("a", "Ann")},
        {"clamped sums of one key",
         {turn("a", "Ann", kMin, kMax), turn("a", "Ann", kMin, kMax), turn("b", "Bob", 0, 10)}, kMin, kMax,
         won("a", "Ann")},
        {"at the top end", {turn("a", "Ann", kMax - 1000, kMax), turn("b", "Bob", kMax - 300, kMax)}, kMax - 1000,
         kMax, won("a", "Ann")},
        {"at the bottom end", {turn("a", "Ann", kMin, kMin + 700), turn("b", "Bob", kMin + 700, kMin + 1000)}, kMin,
         kMin + 1000, won("a", "Ann")},
        {"reversed across the whole range", {turn("a", "Ann", kMax, kMin)}, kMin, kMax, std::nullopt},
        {"range reversed across the whole range", {turn("a", "Ann", kMin, kMax)}, kMax, kMin, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(caption_vote(c.turns, c.start_ms, c.end_ms), c.winner) << c.name;
}

TEST(CaptionLabels, WhichSegmentsFollowCaptions) {
    struct Case {
        const char *speaker_id;
        bool follows;
    };
    const Case cases[] = {
        {"source:system", true},     {"caption:ann", true},       {"CAPTION:old", true},
        {"Caption:", true},          {"source:microphone", false}, {"source:multiple", false},
        {"source:systems", false},   {"SOURCE:SYSTEM", false},     {"captionx", false},
        {"caption", false},          {"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(follows_captions(c.speaker_id), c.follows) << c.speaker_id;
}

TEST(CaptionLabels, RelabelTable) {
    struct Case {
        const char *name;
        std::string speaker_id;
        std::optional<std::string> label;
        std::optional<CaptionAttribution> winner;
        std::optional<Relabel> change;
    };
    const Case cases[] = {
        {"meeting audio gets the winner", "source:system", "Meeting audio", won("ann", "Ann"),
         Relabel{"caption:ann", "Meeting audio", "Ann"}},
        {"a caption speaker without a winner falls back to meeting audio", "caption:ann", "Ann", std::nullopt,
         Relabel{"source:system", "Ann", "Meeting audio"}},
        {"another winner", "caption:ann", "Ann", won("bob", "Bob"), Relabel{"caption:bob", "Ann", "Bob"}},
        {"renamed under the same key", "caption:bob", "Bob", won("bob", "Robert"),
         Relabel{"caption:bob", "Bob", "Robert"}},
        {"unchanged", "caption:bob", "Robert", won("bob", "Robert"), std::nullopt},
        {"meeting audio stays meeting audio", "source:system", "Meeting audio", std::nullopt, std::nullopt},
        {"a missing label always counts as changed and reads as meeting audio", "source:system", std::nullopt,
         std::nullopt, Relabel{"source:system", "Meeting audio", "Meeting audio"}},
        {"the id is compared exactly", "CAPTION:old", "Old", won("old", "Old"), Relabel{"caption:old", "Old", "Old"}},
    };
    for (const Case &c : cases) EXPECT_EQ(relabel(c.speaker_id, c.label, c.winner), c.change) << c.name;
}

TEST(SegmentSpeakers, LiveSourcesAndMeetingAudio) {
    EXPECT_EQ(microphone_speaker(), (SegmentSpeaker{"source:microphone", "You"}));
    EXPECT_EQ(multiple_speakers(), (SegmentSpeaker{"source:multiple", "Multiple speakers"}));
    EXPECT_EQ(meeting_audio_speaker(std::nullopt), (SegmentSpeaker{"source:system", "Meeting audio"}));
    EXPECT_EQ(meeting_audio_speaker(won("x%' OR '1'='1", "O'Brien")),
              (SegmentSpeaker{"caption:x%' OR '1'='1", "O'Brien"}));
}

}  // namespace
}  // namespace veska::speakers
