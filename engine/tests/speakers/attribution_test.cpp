// The attribution session: captions switched off, sessions forgetting what they learnt, and the labels of
// the published name assignments.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "speakers/attribution.h"

namespace veska::speakers {
namespace {

CaptionTurn turn(const char *key, const char *name, std::uint64_t start, std::uint64_t end) {
    return {key, name, start, end, false};
}

TEST(SpeakerAttribution, TurnsAreIgnoredWhileCaptionsAreDisabled) {
    SpeakerAttributionCoordinator fresh(std::make_shared<SpeakerTimeline>());
    fresh.add_speaker_span({0, 100'000, 0});
    fresh.ingest_caption_turn(turn("a", "Alice", 0, 10'000));
    EXPECT_TRUE(fresh.take_name_assignments().empty());

    SpeakerAttributionCoordinator coordinator(std::make_shared<SpeakerTimeline>());
    coordinator.begin_session(true);
    coordinator.add_speaker_span({0, 100'000, 0});
    coordinator.ingest_caption_turn(turn("a", "Alice", 0, 2000));
    coordinator.end_session();  // forgets the 2,000 ms of evidence and the span
    coordinator.add_speaker_span({0, 100'000, 0});
    coordinator.ingest_caption_turn(turn("a", "Alice", 2000, 10'000));
    EXPECT_TRUE(coordinator.take_name_assignments().empty());

    coordinator.begin_session(true);
    coordinator.add_speaker_span({0, 100'000, 0});
    coordinator.ingest_caption_turn(turn("a", "Alice", 10'000, 11'000));
    EXPECT_TRUE(coordinator.take_name_assignments().empty()) << "evidence from before end_session was kept";
    coordinator.ingest_caption_turn(turn("a", "Alice", 11'000, 13'000));
    EXPECT_EQ(coordinator.take_name_assignments(), (std::vector<NameEventPayload>{{"0", "Speaker 0", "Alice"}}));
}

TEST(SpeakerAttribution, EndingASessionDropsQueuedAssignments) {
    SpeakerAttributionCoordinator coordinator(std::make_shared<SpeakerTimeline>());
    coordinator.begin_session(true);
    coordinator.add_speaker_span({0, 100'000, 0});
    coordinator.ingest_caption_turn(turn("a", "Alice", 0, 5000));
    coordinator.end_session();
    EXPECT_TRUE(coordinator.take_name_assignments().empty());
}

TEST(SpeakerAttribution, PayloadsAreLabelledAndTakenOnce) {
    SpeakerAttributionCoordinator coordinator(std::make_shared<SpeakerTimeline>());
    coordinator.begin_session(true);
    coordinator.add_speaker_span({0, 10'000, 3});
    coordinator.add_speaker_span({10'000, 20'000, 1});
    coordinator.add_speaker_span({20'000, 30'000, 0});
    coordinator.set_local_speaker(1);
    coordinator.set_display_number(0, 7);
    coordinator.ingest_caption_turn(turn("c", "Carol", 0, 5000));
    coordinator.ingest_caption_turn(turn("m", "Me On Captions", 10'000, 15'000));
    coordinator.ingest_caption_turn(turn("d", "Dan", 20'000, 25'000));
    EXPECT_EQ(coordinator.take_name_assignments(), (std::vector<NameEventPayload>{
                                                       {"3", "Speaker 3", "Carol"},
                                                       {"1", "You", "Me On Captions"},
                                                       {"0", "Speaker 7", "Dan"},
                                                   }));
    EXPECT_TRUE(coordinator.take_name_assignments().empty());
}

}  // namespace
}  // namespace veska::speakers
