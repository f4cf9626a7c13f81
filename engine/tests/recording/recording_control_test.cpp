// Recording control through the real engine against a private PulseAudio server: the start and stop events
// around their replies, every refusal, pause and resume, the quits that stop a running recording first, and
// an engine killed mid-recording. No model is loaded here; live transcription has its own tests.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/resample.h"
#include "capture/wav.h"
#include "engine_session.h"
#include "store/store.h"

namespace veska::test {
namespace {

// Starts, pauses, stops and interrupts recordings in a running engine and compares three views of
// each: the lines it writes, the meeting in its store and the WAV file on disk. Each test drives
// its own session, and the order of lines matters, since the event belonging to a start, pause,
// resume or stop is expected right before the reply. Files are read both by the project's own
// reader and by sox, so that one reader's mistake cannot hide a bad file. Tests that need sound
// play speech into the virtual microphone and follow it through the level events.
const nlohmann::json kStart = {{"meeting_name", "Weekly sync"}, {"workspace_id", "private:desktop-recorder"}};

std::vector<std::filesystem::path> files_in(const std::filesystem::path &dir) {
    std::vector<std::filesystem::path> files;
    // With an error code to fill, a directory that does not exist gives an empty list instead of
    // an exception.
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored)) files.push_back(entry.path());
    return files;
}

// Whether sox reads the file as a WAV file; its length in seconds as sox sees it.
std::optional<double> sox_length(const std::filesystem::path &wav) {
    // The stat effect prints to standard error, so that is joined to the output the pipe reads; -n
    // means no output file is written.
    const std::string command = "sox " + shell_quote(wav.string()) + " -n stat 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[512];
    // fread does not end the buffer with a zero, so exactly the n bytes read are appended; 0 means
    // the end of the output.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose waits for sox and gives its exit status, so a file that sox rejects ends here,
    // whatever it printed.
    if (pclose(pipe) != 0) return std::nullopt;
    const auto at = output.find("Length (seconds):");
    if (at == std::string::npos) return std::nullopt;
    // The label is 17 characters long. stod skips the spaces after it and stops at the end of the
    // number.
    return std::stod(output.substr(at + 17));
}

// The completed meeting row as the store holds it after the engine has gone.
store::MeetingRow stored_row(const std::filesystem::path &db, const std::string &id) {
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and an
    // empty row returned. Callers must check the optional fields before reading them.
    auto opened = store::open(db.string());
    EXPECT_TRUE(opened);
    if (!opened) return {};
    auto row = opened->get_row(id);
    EXPECT_TRUE(row) << row.error().text();
    return row ? *row : store::MeetingRow{};
}

// The WAV file of a completed recording: 16 kHz mono, as long as the meeting says, readable by sox.
void expect_valid_recording(const std::filesystem::path &wav, double duration_s) {
    // A failed ASSERT leaves only this function, and the calling test carries on.
    auto audio = capture::read_wav(wav);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->sample_rate, 16000u);
    EXPECT_EQ(audio->channels, 1u);
    // Both sides should be the same division, samples by rate, so no real tolerance is given:
    // 24,000 samples must be reported as 1.5 s.
    EXPECT_DOUBLE_EQ(static_cast<double>(audio->samples.size()) / 16000.0, duration_s);
    auto length = sox_length(wav);
    ASSERT_TRUE(length) << "sox cannot read " << wav;
    // sox's figure has been through printed text, hence the millisecond of tolerance.
    EXPECT_NEAR(*length, duration_s, 0.001);
}

TEST(RecordingControl, StartAndStopWriteTheirEventsRightBeforeTheirReplies) {
    EngineSession engine;
    auto started = engine.request("recording.start", {{"meeting_name", "Weekly sync"},
                                                      {"workspace_id", "private:desktop-recorder"},
                                                      {"started_at_utc_ms", 1000}});
    ASSERT_TRUE(started.ok()) << started.line;
    const std::string id = started.result()["recording_id"];
    EXPECT_EQ(started.result()["started_at_utc_ms"], 1000);
    // The id ends in an underscore and a four-digit number, which is 1 for this engine's first
    // start.
    EXPECT_EQ(id.substr(id.size() - 5), "_0001");
    // Refers into the session's list, so it is checked before the next request adds lines and
    // possibly moves them.
    const auto &before_start = engine.lines()[engine.lines().size() - 2];
    EXPECT_EQ(before_start["event"], "recording.state");
    EXPECT_EQ(before_start["payload"],
              (nlohmann::json{{"recording_id", id}, {"started_at_utc_ms", 1000}, {"state", "recording"}}));

    auto health = engine.request("engine.health");
    EXPECT_EQ(health.result()["active_recording"], id);

    // Levels arrive while the engine is idle, with or without sound.
    ASSERT_TRUE(engine.wait_for_event("audio.level"));

    auto stopped = engine.request("recording.stop");
    ASSERT_TRUE(stopped.ok()) << stopped.line;
    const auto &completed = engine.lines()[engine.lines().size() - 2];
    ASSERT_EQ(completed["event"], "meeting.completed");
    const auto wav = engine.recordings_dir() / (id + ".wav");
    EXPECT_EQ(completed["payload"], (nlohmann::json{{"audio_path", wav.string()},
                                                    {"duration_s", stopped.result()["duration_s"]},
                                                    {"meeting_id", id},
                                                    {"transcript_count", 0}}));
    EXPECT_EQ(stopped.result()["meeting_id"], id);
    EXPECT_EQ(stopped.result()["audio_path"], wav.string());
    // Null shows that the stop has released the recording, not merely completed its file.
    EXPECT_EQ(engine.request("engine.health").result()["active_recording"], nullptr);

    // The meeting keeps the given start, and its file is complete.
    auto meeting = engine.request("meeting.get", {{"id", id}});
    EXPECT_EQ(meeting.result()["meeting"]["created_at_utc_ms"], 1000);
    EXPECT_EQ(meeting.result()["audio_path"], wav.string());
    expect_valid_recording(wav, stopped.result()["duration_s"]);

    // The emitter's closing level of silence follows the reply.
    ASSERT_TRUE(engine.wait_for_event(
        [](const nlohmann::json &e) {
            // The search starts at the last event already read, because the requests made after
            // the stop may have picked up the closing level on their way.
            return e["event"] == "audio.level" && e["payload"] == nlohmann::json{{"mic", 0.0}, {"system", 0.0}};
        },
        10s, engine.events().size() - 1));
}

// Goes through the refusals first with no recording and then with one running. The numbers at the
// end of the ids show which failed starts got far enough to take one.
TEST(RecordingControl, RefusalsChangeNothing) {
    EngineSession engine;
    struct Case {
        const char *name;
        std::string method;
        nlohmann::json params;
        std::string code;
        std::string message;
    };
    const std::string requires_start = "recording.start requires {meeting_name, workspace_id}";
    const Case idle[] = {
        {"stop without a recording", "recording.stop", nullptr, "no_active_recording", "no recording is active"},
        {"pause without a recording", "recording.pause", nullptr, "no_active_recording", "no recording is active"},
        {"resume without a recording", "recording.resume", nullptr, "no_active_recording", "no recording is active"},
        {"start without workspace", "recording.start", {{"meeting_name", "x"}}, "invalid_params", requires_start},
        {"chunk_seconds as a fraction", "recording.start", {{"meeting_name", "x"}, {"workspace_id", "w"}, {"chunk_seconds", 2.5}},
         "invalid_params", requires_start},
        {"an unknown microphone", "recording.start", {{"meeting_name", "x"}, {"workspace_id", "w"}, {"mic_device", "No Such Mic"}},
         "device_unavailable", "cannot start capture: input device not found: No Such Mic"},
    };
    // EXPECT lets the remaining cases run after a wrong answer. The order counts: the unknown
    // microphone is the one case here that uses up a recording number.
    for (const Case &c : idle) {
        auto reply = engine.request(c.method, c.params);
        EXPECT_EQ(reply.code(), c.code) << c.name;
        EXPECT_EQ(reply.message(), c.message) << c.name;
    }
    // The failed capture left neither a meeting nor a file.
    EXPECT_EQ(engine.request("meeting.list").result(), nlohmann::json::array());
    EXPECT_TRUE(files_in(engine.recordings_dir()).empty());

    auto started = engine.request("recording.start", kStart);
    ASSERT_TRUE(started.ok()) << started.line;
    const std::string id = started.result()["recording_id"];
    // The two starts refused for their params took no number, the one that failed at capture took
    // 1, so this one is 2.
    EXPECT_EQ(id.substr(id.size() - 5), "_0002") << "the failed capture used up a number";
    // The second case would also fail because a recording is active; getting invalid_params shows
    // that the params are looked at first.
    const Case active[] = {
        {"a second start", "recording.start", kStart, "recording_active", "a recording is already active"},
        {"invalid params are checked first", "recording.start", {{"workspace_id", "w"}}, "invalid_params", requires_start},
        {"resume without a pause", "recording.resume", nullptr, "invalid_params", "recording is already in that state"},
    };
    for (const Case &c : active) {
        auto reply = engine.request(c.method, c.params);
        EXPECT_EQ(reply.code(), c.code) << c.name;
        EXPECT_EQ(reply.message(), c.message) << c.name;
    }
    EXPECT_TRUE(engine.request("recording.pause").ok());
    auto again = engine.request("recording.pause");
    EXPECT_EQ(again.code(), "invalid_params");
    EXPECT_EQ(again.message(), "recording is already in that state");

    // Stopping while paused completes the recording; a second stop has nothing to stop.
    EXPECT_TRUE(engine.request("recording.stop").ok());
    EXPECT_EQ(engine.request("recording.stop").code(), "no_active_recording");
    auto next = engine.request("recording.start", kStart);
    ASSERT_TRUE(next.ok());
    // The position comes from the earlier id, so this relies on both ids having the same length.
    EXPECT_EQ(next.result()["recording_id"].get<std::string>().substr(id.size() - 5), "_0003")
        << "the refused second start did not use a number";
    EXPECT_TRUE(engine.request("recording.stop").ok());
    // Only the two starts that succeeded, 2 and 3, have become meetings.
    EXPECT_EQ(engine.request("meeting.list").result().size(), 2u);
}

// Speech plays across the pause, so both the zero levels and the shorter file must come from the
// pause and not from silence in the room.
TEST(RecordingControl, PauseDropsTheAudioInBetweenAndZeroesTheLevels) {
    EngineSession engine;
    // Taken before the start is sent, and wall_s after the stop is answered, so that wall_s is
    // never shorter than the recording.
    const auto begun = std::chrono::steady_clock::now();
    auto started = engine.request("recording.start", kStart);
    ASSERT_TRUE(started.ok());
    // Speech into the microphone until the meter shows it.
    auto speech = play_into_microphone(kJfk);
    ASSERT_TRUE(engine.wait_for_event(
        [](const nlohmann::json &e) { return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05; }));

    auto paused = engine.request("recording.pause");
    const auto paused_at = std::chrono::steady_clock::now();
    EXPECT_EQ(paused.result(), (nlohmann::json{{"state", "paused"}}));
    EXPECT_EQ(engine.lines()[engine.lines().size() - 2]["payload"]["state"], "paused");
    // Every level read during the pause is 0, though the speech goes on. (The first two lines after the reply
    // may have been queued just before the pause.)
    const std::size_t from = engine.events().size();
    ASSERT_TRUE(engine.wait_for_event(
        [&](const nlohmann::json &) { return engine.events().size() >= from + 15; }, 30s, from));
    // The session stores an event before it tests it, so at least 15 have arrived by now and 13 or
    // more are checked. No other kind of event may come in between.
    for (std::size_t i = from + 2; i < engine.events().size(); ++i) {
        ASSERT_EQ(engine.events()[i]["event"], "audio.level");
        EXPECT_EQ(engine.events()[i]["payload"], (nlohmann::json{{"mic", 0.0}, {"system", 0.0}}));
    }
    auto resumed = engine.request("recording.resume");
    const double pause_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - paused_at).count();
    EXPECT_EQ(resumed.result(), (nlohmann::json{{"state", "recording"}}));
    EXPECT_EQ(engine.lines()[engine.lines().size() - 2]["payload"]["state"], "recording");
    // Looks only at events not yet read; otherwise the loud level from before the pause would
    // satisfy it at once.
    ASSERT_TRUE(engine.wait_for_event(
        [](const nlohmann::json &e) { return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05; },
        30s, engine.events().size()))
        << "the meter shows the speech again";
    // Lets the rest of the speech play out, so that the file also gets audio from after the pause.
    speech.wait();

    auto stopped = engine.request("recording.stop");
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_TRUE(stopped.ok());
    // The file holds what was recorded before and after the pause, not the pause.
    const double recorded = stopped.result()["duration_s"];
    EXPECT_GT(recorded, 1.0);
    // pause_s ends when the resume reply is read, by which time audio may already be flowing
    // again; the 0.2 s allows for that. With 14 s in all and a pause of 1.5 s, the file must stay
    // under 12.7 s.
    EXPECT_LT(recorded, wall_s - pause_s + 0.2);
    expect_valid_recording(engine.recordings_dir() / (started.result()["recording_id"].get<std::string>() + ".wav"),
                           recorded);
}

// Runs once with the shutdown request and once with standard input closed, each on a fresh engine.
// What is written last differs between the two; the exit status, the stored row and the file must
// be equally complete.
TEST(RecordingControl, QuittingDuringARecordingCompletesItFirst) {
    for (const bool by_shutdown : {true, false}) {
        SCOPED_TRACE(by_shutdown ? "engine.shutdown" : "end of input");
        EngineSession engine;
        auto started = engine.request("recording.start", kStart);
        ASSERT_TRUE(started.ok());
        const std::string id = started.result()["recording_id"];
        auto speech = play_into_microphone(kEspeak);
        ASSERT_TRUE(engine.wait_for_event(
            [](const nlohmann::json &e) { return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05; }));
        speech.wait();

        if (by_shutdown) {
            auto reply = engine.request("engine.shutdown");
            EXPECT_EQ(reply.result(), (nlohmann::json{{"flushed", true}}));
            EXPECT_EQ(engine.lines()[engine.lines().size() - 2]["event"], "meeting.completed");
            ASSERT_TRUE(engine.read_to_end());
            // The output has been read to its end, so the last line kept is the last one the
            // engine wrote.
            EXPECT_EQ(engine.lines().back()["id"], reply.line["id"]) << "nothing is written after the reply";
        } else {
            engine.child().close_stdin();
            ASSERT_TRUE(engine.read_to_end());
            // All output is already in the session's list, which is searched before anything is
            // read; the limit only matters if the event is absent.
            auto completed = engine.wait_for_event("meeting.completed", 1ms);
            ASSERT_TRUE(completed);
            // Queued worker events follow it, the closing level among them.
            EXPECT_EQ(engine.events().back()["event"], "audio.level");
        }
        auto status = engine.child().wait(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(engine.child().stderr_text(), "");

        // Read straight from the database, as there is no engine left to ask.
        const store::MeetingRow row = stored_row(engine.db_path(), id);
        EXPECT_TRUE(row.completed_utc_ms.has_value());
        // Both are optional and are dereferenced below, so the test has to stop here when one is
        // missing.
        ASSERT_TRUE(row.audio_path && row.duration_s);
        EXPECT_EQ(*row.audio_path, (engine.recordings_dir() / (id + ".wav")).string());
        EXPECT_GT(*row.duration_s, 0.5);
        expect_valid_recording(*row.audio_path, *row.duration_s);
    }
}

// Loud 100 ms windows of 16 kHz audio.
std::size_t loud_windows(const std::vector<float> &samples) {
    std::size_t loud = 0;
    // 1600 samples are 100 ms at 16 kHz. A shorter rest at the end is not counted: 4000 samples
    // give two windows and leave out 800.
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600) {
        double sum = 0;
        for (std::size_t i = at; i < at + 1600; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        // Compares the root mean square: a steady 0.02 counts as loud, a steady 0.005 does not.
        if (std::sqrt(sum / 1600) > 0.01) ++loud;
    }
    return loud;
}

// Counts loud windows in the source file and again in what the killed engine left, which compares
// the amount of speech without having to line the two up in time.
TEST(RecordingControl, AKilledEngineLeavesAReadableFileWithAllButTheLastSecond) {
    EngineSession engine;
    auto started = engine.request("recording.start", kStart);
    ASSERT_TRUE(started.ok());
    const auto wav = engine.recordings_dir() / (started.result()["recording_id"].get<std::string>() + ".wav");

    auto played = capture::read_wav(kJfk);
    ASSERT_TRUE(played);
    const std::size_t speech_windows = loud_windows(played->samples);
    // The comparison at the end forgives 15 windows, so it says something only if the source has
    // many more than that.
    ASSERT_GT(speech_windows, 50u);

    ASSERT_EQ(play_into_microphone(kJfk).get(), 0);
    // The speech has been played out; once the meter has read silence for half a second the capture has
    // taken all of it, and the engine dies without a chance to finish its file.
    std::size_t silent = 0;
    ASSERT_TRUE(engine.wait_for_event(
        [&](const nlohmann::json &e) {
            // Other events neither add to the run of silent levels nor break it, while a single
            // louder level starts it again from 0.
            if (e["event"] != "audio.level") return false;
            silent = e["payload"]["mic"].get<double>() < 0.01 ? silent + 1 : 0;
            return silent >= 5;
        },
        30s, engine.events().size()));
    // SIGKILL cannot be caught, so whatever is in the file must have been written while recording.
    engine.child().kill(SIGKILL);
    auto status = engine.child().wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signalled);

    auto audio = capture::read_wav(wav);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->sample_rate, 16000u);
    // 15 windows are 1.5 s: if the source has 90 loud ones, at least 75 must be in the file.
    EXPECT_GE(loud_windows(audio->samples) + 15, speech_windows) << "all but about the last second of the speech";
    auto length = sox_length(wav);
    ASSERT_TRUE(length) << "sox cannot read the file";
    // No stop reply gave a duration here, so sox's length is held against the samples that the
    // project's own reader found.
    EXPECT_NEAR(*length, static_cast<double>(audio->samples.size()) / 16000.0, 0.001);
}

}  // namespace
}  // namespace veska::test
