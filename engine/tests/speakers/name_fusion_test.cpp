// Name fusion with speaker spans supplied by the test: thresholds for binding and rebinding, key ownership,
// the stored-turn cap and display names.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speakers/name_fusion.h"

namespace veska::speakers {
namespace {

struct Turn {
    const char *key;
    const char *name;
    std::uint64_t start_ms;
    std::uint64_t end_ms;
    bool local = false;
};

struct FusionCase {
    const char *name;
    std::vector<SpeakerSpan> spans;
    std::vector<Turn> turns;
    std::vector<NameAssignment> expected;  // everything the turns caused, in order
};

const std::vector<SpeakerSpan> kSpeaker0{{0, 1'000'000, 0}};
const std::vector<SpeakerSpan> kSpeakers0And1{{0, 100'000, 0}, {100'000, 200'000, 1}};

std::vector<NameAssignment> feed(NameFusion &fusion, const FusionCase &c) {
    for (const auto &span : c.spans) fusion.add_span(span);
    std::vector<NameAssignment> all;
    for (const auto &t : c.turns) {
        for (auto &a : fusion.add_turn({t.key, t.name, t.start_ms, t.end_ms, t.local})) all.push_back(a);
    }
    return all;
}

TEST(NameFusion, BindsOnStrongAndClearEvidence) {
    const FusionCase cases[] = {
        {"2,999 ms binds nothing", kSpeaker0, {{"a", "Alice", 0, 2999}}, {}},
        {"3,000 ms binds", kSpeaker0, {{"a", "Alice", 0, 3000}}, {{0, "Alice"}}},
        {"3,000 against 2,000 is exactly 60 % and binds", kSpeaker0,
         {{"b", "Bob", 0, 2000}, {"a", "Alice", 2000, 5000}}, {{0, "Alice"}}},
        {"3,000 against 2,500 does not bind", kSpeaker0, {{"b", "Bob", 0, 2500}, {"a", "Alice", 2500, 5500}}, {}},
        {"overlap adds up over turns and only within spans", {{1000, 2000, 0}, {5000, 7000, 0}},
         {{"a", "Alice", 0, 1500}, {"a", "Alice", 1500, 6000}, {"a", "Alice", 6000, 6999}}, {}},
        {"the same, one more millisecond", {{1000, 2000, 0}, {5000, 7000, 0}},
         {{"a", "Alice", 0, 1500}, {"a", "Alice", 1500, 6000}, {"a", "Alice", 6000, 7000}}, {{0, "Alice"}}},
        {"the local user's turns are ignored", kSpeaker0, {{"me", "Me", 0, 9000, true}}, {}},
        {"turns that do not end after they start are ignored", kSpeaker0, {{"a", "Alice", 9000, 9000}}, {}},
        {"the display name is that of the latest turn of the key", kSpeaker0,
         {{"a", "Alice", 0, 1000}, {"a", "Alice Smith", 1000, 3000}}, {{0, "Alice Smith"}}},
        {"the products saturate instead of wrapping", {{0, std::uint64_t{1} << 60, 0}},
         {{"a", "Alice", 0, std::uint64_t{1} << 58}}, {{0, "Alice"}}},
    };
    for (const auto &c : cases) {
        NameFusion fusion;
        EXPECT_EQ(feed(fusion, c), c.expected) << c.name;
    }
}

TEST(NameFusion, RebindsOnlyOnOneAndAHalfTimesTheEvidence) {
    const FusionCase cases[] = {
        {"5,999 against 4,000 keeps the binding", kSpeaker0, {{"a", "Alice", 0, 4000}, {"b", "Bob", 4000, 9999}},
         {{0, "Alice"}}},
        {"6,000 against 4,000 rebinds", kSpeaker0, {{"a", "Alice", 0, 4000}, {"b", "Bob", 4000, 10000}},
         {{0, "Alice"}, {0, "Bob"}}},
        {"a confirmed binding raises the bar to 7,500", kSpeaker0,
         {{"a", "Alice", 0, 4000}, {"a", "Alice", 4000, 5000}, {"b", "Bob", 5000, 12499}}, {{0, "Alice"}}},
        {"and 7,500 rebinds", kSpeaker0,
         {{"a", "Alice", 0, 4000}, {"a", "Alice", 4000, 5000}, {"b", "Bob", 5000, 12500}},
         {{0, "Alice"}, {0, "Bob"}}},
        // Speaker 1's evidence for "a" waits while speaker 0 owns it; the turn of "z" overlaps no span and
        // only makes the fusion evaluate again.
        {"a key freed by a rebinding goes to the next speaker", kSpeakers0And1,
         {{"a", "Alice", 0, 4000}, {"a", "Alice", 100'000, 103'000}, {"b", "Bob", 4000, 10000},
          {"z", "Zed", 500'000, 500'001}},
         {{0, "Alice"}, {0, "Bob"}, {1, "Alice"}}},
    };
    for (const auto &c : cases) {
        NameFusion fusion;
        EXPECT_EQ(feed(fusion, c), c.expected) << c.name;
    }
}

TEST(NameFusion, AnOwnedKeyIsNeverGivenToAnotherSpeaker) {
    NameFusion later;
    EXPECT_EQ(feed(later, {"", kSpeakers0And1, {{"a", "Alice", 0, 3000}, {"a", "Alice", 100'000, 199'000}}, {}}),
              (std::vector<NameAssignment>{{0, "Alice"}}));
    EXPECT_FALSE(later.bindings().contains(1));

    // Crosstalk: both speakers qualify for the free key in the same evaluation; the lower index gets it,
    // whatever order the spans came in.
    NameFusion same_time;
    EXPECT_EQ(feed(same_time, {"", {{0, 10'000, 1}, {0, 10'000, 0}}, {{"a", "Alice", 0, 3000}}, {}}),
              (std::vector<NameAssignment>{{0, "Alice"}}));
    EXPECT_FALSE(same_time.bindings().contains(1));
    EXPECT_TRUE(same_time.evaluate().empty());
}

TEST(NameFusion, TurnsBeyondTheCapStillCount) {
    NameFusion fusion;
    fusion.add_span({1'000'000, 2'000'000, 0});
    fusion.add_span({2'000'000, 3'000'000, 1});
    // The first stored turn of "alice-key"; then fill the store with turns outside every span.
    EXPECT_TRUE(fusion.add_turn({"alice-key", "Alice", 0, 10}).empty());
    for (std::uint64_t i = 1; i < NameFusion::kMaxStoredTurns; ++i) {
        ASSERT_TRUE(fusion.add_turn({"filler", "Filler", i * 10, i * 10 + 5}).empty());
    }
    ASSERT_EQ(fusion.stored_turns(), NameFusion::kMaxStoredTurns);

    // Not stored, but tallied: the name comes from the stored turn of the key, or is the key itself.
    EXPECT_EQ(fusion.add_turn({"alice-key", "Alice Renamed", 1'000'000, 1'003'000}),
              (std::vector<NameAssignment>{{0, "Alice"}}));
    EXPECT_EQ(fusion.add_turn({"bob-key", "Bob", 2'000'000, 2'003'000}),
              (std::vector<NameAssignment>{{1, "bob-key"}}));
    EXPECT_EQ(fusion.stored_turns(), NameFusion::kMaxStoredTurns);
}

}  // namespace
}  // namespace veska::speakers
