// The audio server killed under a running recording, through the real engine: each lost source says so once
// on standard error, its level reads 0 from then on, and the recording still stops into a complete meeting.
// A program of its own, because it ends the private server that every test of a program shares.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_session.h"
#include "wait_until.h"

namespace veska::test {
namespace {

std::vector<std::string> stream_errors(ChildProcess &child) {
    std::vector<std::string> found;
    std::istringstream in(child.stderr_text());
    for (std::string line; std::getline(in, line);)
        if (line.find("capture stream error") != std::string::npos) found.push_back(line);
    return found;
}

TEST(AudioServerLoss, EachLostSourceIsReportedOnceAndReadsSilent) {
    EngineSession engine;
    auto started = engine.request("recording.start", {{"meeting_name", "Weekly sync"},
                                                      {"workspace_id", "private:desktop-recorder"},
                                                      {"system_device", required_env("QUORIX_PULSE_MEETING_SINK_NAME")}});
    ASSERT_TRUE(started.ok()) << started.line;

    // Speech is playing when the server goes, so a level that froze would not read 0.
    auto played = play_into_microphone(kJfk);
    ASSERT_TRUE(engine.wait_for_event(
        [](const nlohmann::json &e) { return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05; },
        30s));
    run("pactl exit");
    (void)played.get();
    ASSERT_TRUE(quorix::testing::wait_until([&] { return stream_errors(engine.child()).size() >= 2; }, 30s))
        << engine.child().stderr_text();

    // Readings written before the loss may still be on their way; once a silent one arrives, every later
    // one is silent too (a level that froze would stay at the speech's).
    const auto first_silent = engine.wait_for_event(
        [](const nlohmann::json &e) {
            return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() == 0.0 &&
                   e["payload"]["system"].get<double>() == 0.0;
        },
        30s, engine.events().size());
    ASSERT_TRUE(first_silent);
    std::size_t seen = 0;
    ASSERT_TRUE(engine.wait_for_event(
        [&](const nlohmann::json &e) { return e["event"] == "audio.level" && ++seen >= 8; }, 30s, *first_silent + 1));
    for (std::size_t i = *first_silent; i < engine.events().size(); ++i) {
        const auto &e = engine.events()[i];
        if (e["event"] != "audio.level") continue;
        EXPECT_EQ(e["payload"]["mic"].get<double>(), 0.0) << e;
        EXPECT_EQ(e["payload"]["system"].get<double>(), 0.0) << e;
    }
    const std::vector<std::string> expected(2, "veska-engine: capture stream error: lost the connection to the "
                                               "audio server: Connection terminated");
    EXPECT_EQ(stream_errors(engine.child()), expected);

    auto stopped = engine.request("recording.stop");
    ASSERT_TRUE(stopped.ok()) << stopped.line;
    EXPECT_GT(stopped.result()["duration_s"].get<double>(), 0.0);
}

}  // namespace
}  // namespace veska::test
