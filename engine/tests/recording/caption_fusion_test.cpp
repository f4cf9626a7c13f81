// caption.feed's hand-over to speaker attribution, in the engine's own dispatcher on a recording against a
// private audio server. Nothing in the engine records speaker spans yet, so the test gives the recording's
// attribution one and looks at the name assignments the feed writes.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../server/memory_output.h"
#include "../server/test_state.h"
#include "clock/utc_clock.h"
#include "recording/recording.h"
#include "server/serve.h"
#include "temp_dir.h"

namespace veska::server {
namespace {

class CaptionFusion : public ::testing::Test {
protected:
    void SetUp() override {
        state.recordings_dir = dir.path();
        ASSERT_TRUE(serve("recording.start", {{"meeting_name", "m"}, {"workspace_id", "w"}, {"started_at_utc_ms", t0}}));
        ASSERT_TRUE(state.recording);
        meeting = state.recording->meeting_id();
        // Numbered speaker 0 talks through the first ten seconds of the recording.
        state.recording->attribution().add_speaker_span({0, 10'000, 0});
    }
    void TearDown() override { EXPECT_TRUE(serve("recording.stop")); }

    quorix::Result<Flow, ServeError> serve(const std::string &method, const nlohmann::json &params = nullptr) {
        nlohmann::json line = {{"v", 0}, {"id", "c"}, {"method", method}, {"params", params}};
        return serve_line(line.dump(), session);
    }
    nlohmann::json line(std::size_t from_end) {
        auto lines = out.lines();
        return nlohmann::json::parse(lines[lines.size() - 1 - from_end]);
    }
    // A turn over `from` to `to` on the recording clock.
    nlohmann::json turn(const std::string &name, std::int64_t from, std::int64_t to) {
        return {{"speaker_name", name}, {"speaker_key", name + "-key"}, {"start_utc_ms", t0 + 1500 + from},
                {"end_utc_ms", t0 + 1500 + to}};
    }
    nlohmann::json fusion_event(const std::string &name) {
        return {{"v", 0},
                {"event", "speaker.renamed"},
                {"seq", session.seq},
                {"payload", {{"meeting_id", meeting}, {"speaker_id", "0"}, {"label", name}, {"source", "caption_fusion"}}}};
    }

    quorix::testing::TempDir dir;
    MemoryOutput out;
    EngineState state = test_state();
    Session session{out, state, /*seq=*/1};
    const std::int64_t t0 = clock::utc_ms() - 60'000;
    std::string meeting;
};

TEST_F(CaptionFusion, NameAssignmentsAreWrittenAfterTheTurnsBeforeTheReply) {
    // Three seconds of Ana over speaker 0: bound, and the label is the caption name.
    ASSERT_TRUE(serve("caption.feed", {{"turns", nlohmann::json::array({turn("Ana", 1'000, 4'000)})}}));
    EXPECT_EQ(line(0)["result"], (nlohmann::json{{"accepted", 1}}));
    EXPECT_EQ(line(1), fusion_event("Ana"));

    // The local user's own turns never count.
    nlohmann::json mine = turn("Me", 0, 9'000);
    mine["is_local_user"] = true;
    ASSERT_TRUE(serve("caption.feed", {{"turns", nlohmann::json::array({mine})}}));
    EXPECT_EQ(line(0)["result"], (nlohmann::json{{"accepted", 1}}));
    EXPECT_TRUE(line(1).contains("id")) << "no event before the reply: no assignment";
}

TEST_F(CaptionFusion, ARequestEndedByATurnOutsideTheWindowLeavesItsAssignmentsForTheNextFeed) {
    ASSERT_TRUE(serve("caption.feed", {{"turns", nlohmann::json::array({turn("Ana", -2'000, 4'000), turn("Late", -9'000, -5'000)})}}));
    EXPECT_EQ(line(0)["error"]["code"], "clock_unsynced");
    EXPECT_TRUE(line(1).contains("id")) << "no event before the reply: the assignment waits";

    ASSERT_TRUE(serve("caption.feed", {{"turns", nlohmann::json::array()}}));
    EXPECT_EQ(line(0)["result"], (nlohmann::json{{"accepted", 0}}));
    EXPECT_EQ(line(1), fusion_event("Ana")) << "a turn from before the start counts from 0: 4 s over speaker 0";
}

}  // namespace
}  // namespace veska::server
