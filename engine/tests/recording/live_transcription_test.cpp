// Live transcription through the real engine: speech played into the virtual microphone of a private
// PulseAudio server, recorded with chunk_seconds 2 and transcribed by the random-weight tiny model. Its text
// is meaningless, so the tests look at structure, counts and times, never at words.
#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "engine_session.h"

namespace veska::test {
namespace {

const nlohmann::json kStart = {{"meeting_name", "Weekly sync"},
                               {"workspace_id", "private:desktop-recorder"},
                               {"chunk_seconds", 2}};

bool is_zero_level(const nlohmann::json &e) {
    return e["event"] == "audio.level" && e["payload"] == nlohmann::json{{"mic", 0.0}, {"system", 0.0}};
}
bool is_speech_level(const nlohmann::json &e) {
    return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05;
}

// A session with the tiny model loaded.
struct LiveSession {
    EngineSession engine{true};
    LiveSession() {
        auto loaded = engine.request("model.load", {{"name", "tiny"}}, 60s);
        EXPECT_TRUE(loaded.ok()) << loaded.line;
    }

    // Stops the recording, waits for the events queued until then (the emitter's closing level comes with
    // them) and answers the meeting as meeting.get reads it. The stop reply goes to `stopped`.
    nlohmann::json stop_and_read(EngineSession::Reply &stopped) {
        stopped = engine.request("recording.stop", nullptr, 180s);
        EXPECT_TRUE(stopped.ok()) << stopped.line;
        EXPECT_EQ(engine.lines()[engine.lines().size() - 2]["event"], "meeting.completed");
        EXPECT_TRUE(engine.wait_for_event(is_zero_level, 10s, engine.events().size() - 1));
        // The rest of that batch is written before this request is read.
        return engine.request("meeting.get", {{"id", stopped.result()["meeting_id"]}}).result();
    }

    std::vector<nlohmann::json> published_segments() {
        std::vector<nlohmann::json> segments;
        for (const auto &payload : engine.payloads("transcript.segment")) segments.push_back(payload["segment"]);
        std::stable_sort(segments.begin(), segments.end(),
                         [](const auto &a, const auto &b) { return a["start_ms"] < b["start_ms"]; });
        return segments;
    }
};

TEST(LiveTranscription, SpeechBecomesSegmentsAndTheCompletedMeetingCountsThemAll) {
    LiveSession live;
    EngineSession &engine = live.engine;
    const auto begun = std::chrono::steady_clock::now();
    auto started = engine.request("recording.start", kStart);
    ASSERT_TRUE(started.ok()) << started.line;
    const std::string id = started.result()["recording_id"];

    auto speech = play_into_microphone(kJfk);
    ASSERT_TRUE(engine.wait_for_event("transcript.segment", 150s)) << "speech gives live segments";
    ASSERT_EQ(speech.get(), 0);

    // Levels flow until the stop is asked for; the last chunk's transcription after it is not counted.
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EngineSession::Reply stopped;
    const nlohmann::json meeting = live.stop_and_read(stopped);
    const auto completed = engine.payloads("meeting.completed").at(0);

    // Every published segment is stored, and the completion counts all of them, the last chunk's included.
    const auto published = live.published_segments();
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(completed["transcript_count"], published.size());
    EXPECT_EQ(meeting["transcript"], nlohmann::json(published));
    for (const auto &payload : engine.payloads("transcript.segment")) EXPECT_EQ(payload["meeting_id"], id);

    const double duration_s = stopped.result()["duration_s"];
    std::int64_t previous_end = 0;
    for (const auto &segment : published) {
        EXPECT_FALSE(segment["text"].get<std::string>().empty());
        EXPECT_EQ(segment["speaker_id"], "source:microphone");
        EXPECT_EQ(segment["speaker_label"], "You");
        EXPECT_TRUE(segment.contains("confidence"));
        const std::int64_t start = segment["start_ms"], end = segment["end_ms"];
        EXPECT_GE(start, previous_end) << "chunks do not overlap";
        if (&segment != &published.back()) {
            EXPECT_GE(end - start, 2000) << "only the last chunk may be shorter";
        }
        previous_end = end;
    }
    EXPECT_LE(previous_end, static_cast<std::int64_t>(duration_s * 1000) + 1);

    // About ten levels a second, and the microphone's among them.
    const auto levels = engine.payloads("audio.level");
    EXPECT_GE(static_cast<double>(levels.size()), 6.0 * wall_s);
    EXPECT_LE(static_cast<double>(levels.size()), 10.0 * wall_s + 5);
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](const nlohmann::json &l) { return l["mic"].get<double>() > 0.05; }));

    auto audio = capture::read_wav(meeting["audio_path"].get<std::string>());
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_DOUBLE_EQ(static_cast<double>(audio->samples.size()) / 16000.0, duration_s);
}

TEST(LiveTranscription, SegmentsAfterAPauseAreOnTheWallClock) {
    LiveSession live;
    EngineSession &engine = live.engine;
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.request("recording.start", kStart).ok());

    // Paused at once, for about three seconds of level events.
    ASSERT_TRUE(engine.request("recording.pause").ok());
    const auto paused_at = std::chrono::steady_clock::now();
    const std::size_t from = engine.events().size();
    ASSERT_TRUE(engine.wait_for_event([&](const nlohmann::json &) { return engine.events().size() >= from + 30; },
                                      30s, from));
    ASSERT_TRUE(engine.request("recording.resume").ok());
    const auto pause_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - paused_at).count();

    // Speech after the pause; the stop comes while it still plays, so the last chunk holds speech too.
    auto speech = play_into_microphone(kJfk);
    const std::size_t resumed = engine.events().size();
    ASSERT_TRUE(engine.wait_for_event("transcript.segment", 150s, resumed));
    // On a loaded machine the first segment can arrive after the speech has ended: play it again until a
    // loud level shows that the microphone hears speech now.
    const std::size_t after_segment = engine.events().size();
    bool speaking = false;
    for (int attempt = 0; attempt < 6 && !speaking; ++attempt) {
        if (speech.wait_for(0s) == std::future_status::ready) {
            ASSERT_EQ(speech.get(), 0);
            speech = play_into_microphone(kJfk);
        }
        speaking = engine.wait_for_event(is_speech_level, 5s, after_segment).has_value();
    }
    ASSERT_TRUE(speaking);
    EngineSession::Reply stopped;
    live.stop_and_read(stopped);
    const auto wall_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    speech.wait();

    // Nothing was said before the pause, so every segment holds speech from after it: on the recording
    // clock each one ends more than the pause plus a second after the start (by audio alone the first would
    // end about two seconds in), and none ends after the audio plus the pause or after the stop.
    const auto published = live.published_segments();
    ASSERT_FALSE(published.empty());
    const auto recorded_ms = static_cast<std::int64_t>(stopped.result()["duration_s"].get<double>() * 1000);
    for (const auto &segment : published) {
        const std::int64_t end = segment["end_ms"];
        EXPECT_GE(end, pause_ms + 1000) << segment.dump() << " pause " << pause_ms;
        EXPECT_LE(end, std::min<std::int64_t>(recorded_ms + pause_ms + 100, wall_ms)) << segment.dump();
    }
}

}  // namespace
}  // namespace veska::test
