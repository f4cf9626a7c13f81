// A recording through the real engine when things go wrong around it, against a private PulseAudio server: a
// disk that fills, termination signals and a closed standard output, and an engine killed outright whose
// meeting the next engine completes from its file. No meeting is lost in any of them.
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "engine_session.h"
#include "store/store.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace veska::test {
namespace {

const nlohmann::json kStart = {{"meeting_name", "Weekly sync"}, {"workspace_id", "private:desktop-recorder"}};

std::optional<store::MeetingRow> stored_row(const std::filesystem::path &db, const std::string &id) {
    auto opened = store::open(db.string());
    if (!opened) return std::nullopt;
    auto row = opened->get_row(id);
    if (!row) return std::nullopt;
    return *row;
}

// The seconds of 16 kHz mono audio a WAV file holds.
double wav_seconds(const std::filesystem::path &wav) {
    auto audio = capture::read_wav(wav);
    EXPECT_TRUE(audio) << audio.error();
    if (!audio) return -1;
    EXPECT_EQ(audio->sample_rate, 16000u);
    return static_cast<double>(audio->samples.size()) / 16000.0;
}

// The stored meeting is complete, with `wav` as its audio and the length `wav` holds (at least `min_s`).
void expect_completed_from(const std::filesystem::path &db, const std::string &id, const std::filesystem::path &wav,
                           double min_s) {
    auto row = stored_row(db, id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->completed_utc_ms.has_value());
    EXPECT_EQ(row->audio_path, wav.string());
    ASSERT_TRUE(row->duration_s);
    EXPECT_GT(*row->duration_s, min_s);
    EXPECT_DOUBLE_EQ(*row->duration_s, wav_seconds(wav));
}

// The lines of the engine's standard error that contain `text`.
std::vector<std::string> stderr_lines_with(ChildProcess &child, const std::string &text) {
    std::vector<std::string> found;
    std::istringstream in(child.stderr_text());
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// Waits until the recording has produced `count` level readings after the start.
void wait_for_levels(EngineSession &engine, std::size_t count) {
    std::size_t seen = 0;
    ASSERT_TRUE(engine.wait_for_event(
        [&](const nlohmann::json &e) { return e["event"] == "audio.level" && ++seen >= count; }, 60s,
        engine.events().size()));
}

// Waits until the microphone hears what is played into it, then for `count` more readings: the capture is
// then taking sound in (an idle virtual microphone may deliver nothing).
void wait_for_sound(EngineSession &engine, std::size_t count) {
    ASSERT_TRUE(engine.wait_for_event(
        [](const nlohmann::json &e) { return e["event"] == "audio.level" && e["payload"]["mic"].get<double>() > 0.05; },
        60s));
    wait_for_levels(engine, count);
}

// A tmpfs of `bytes` mounted on `dir` for the life of the object.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path &dir, std::size_t bytes) : dir_(dir) {
        std::filesystem::create_directories(dir);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

TEST(RecordingHardening, AFullDiskEndsTheFileButNotTheMeetingNorTheEngine) {
    quorix::testing::TempDir dir;
    // About four seconds of 16 kHz audio fit.
    SmallDisk disk(dir.path() / "recordings", 128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    EngineSession engine(false, dir.path());

    auto started = engine.request("recording.start", kStart);
    ASSERT_TRUE(started.ok()) << started.line;
    const std::string id = started.result()["recording_id"];
    const std::string write_failed = "veska-engine: cannot write the recording: No space left on device";
    ASSERT_TRUE(quorix::testing::wait_until(
        [&] { return !stderr_lines_with(engine.child(), "cannot write").empty(); }, 60s));
    auto health = engine.request("engine.health");
    EXPECT_EQ(health.result()["disk_ok"], false);
    EXPECT_EQ(health.result()["active_recording"], id);

    // More audio arrives after the disk is full; the failure is reported once.
    wait_for_levels(engine, 10);
    EXPECT_EQ(stderr_lines_with(engine.child(), "cannot write"), std::vector<std::string>{write_failed});

    auto stopped = engine.request("recording.stop");
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.code(), "internal");
    EXPECT_EQ(stopped.message(), "capture finalize failed: No space left on device");
    const auto completed = engine.payloads("meeting.completed");
    ASSERT_EQ(completed.size(), 1u);

    // The meeting is complete with the file and the audio the file really holds.
    const auto wav = engine.recordings_dir() / (id + ".wav");
    const double held = wav_seconds(wav);
    EXPECT_GT(held, 1.0);
    EXPECT_LT(held, 4.5);
    EXPECT_EQ(completed[0]["audio_path"], wav.string());
    EXPECT_DOUBLE_EQ(completed[0]["duration_s"].get<double>(), held);
    auto row = stored_row(engine.db_path(), id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->completed_utc_ms.has_value());
    EXPECT_EQ(row->audio_path, wav.string());
    ASSERT_TRUE(row->duration_s);
    EXPECT_DOUBLE_EQ(*row->duration_s, held);

    // The engine goes on.
    health = engine.request("engine.health");
    ASSERT_TRUE(health.ok());
    EXPECT_TRUE(health.result()["active_recording"].is_null());
}

// How an engine is ended from outside while it records.
struct EndCase {
    const char *name;
    int signal;  // 0: its standard output is closed instead
    int status;
};

const EndCase kEnds[] = {
    {"SIGTERM", SIGTERM, 0},
    {"SIGHUP", SIGHUP, 0},
    {"SIGINT", SIGINT, 0},
    {"closed standard output", 0, 1},
};

TEST(RecordingHardening, SignalsAndAClosedOutputStopTheRecordingBeforeTheEngineEnds) {
    for (const EndCase &c : kEnds) {
        SCOPED_TRACE(c.name);
        EngineSession engine;
        auto started = engine.request("recording.start", kStart);
        ASSERT_TRUE(started.ok()) << started.line;
        const std::string id = started.result()["recording_id"];
        quorix::testing::TempDir tone_dir;
        write_tone(tone_dir / "tone.wav", 16000, 1, 440.0, 0.5, 3.0);
        auto played = play_into_microphone(tone_dir / "tone.wav");
        wait_for_sound(engine, 15);

        if (c.signal != 0) {
            engine.child().kill(c.signal);
            ASSERT_TRUE(engine.read_to_end());
            const auto completed = engine.payloads("meeting.completed");
            ASSERT_EQ(completed.size(), 1u);
            EXPECT_EQ(completed[0]["meeting_id"], id);
        } else {
            engine.child().close_stdout();
        }
        auto status = engine.child().wait(30s);
        (void)played.get();
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->signalled);
        EXPECT_EQ(status->code, c.status);

        expect_completed_from(engine.db_path(), id, engine.recordings_dir() / (id + ".wav"), 1.0);
    }
}

TEST(RecordingHardening, AMeetingOfAKilledEngineIsCompletedFromItsFileAtTheNextStart) {
    quorix::testing::TempDir dir;
    std::string id;
    {
        EngineSession engine(false, dir.path());
        auto started = engine.request("recording.start", kStart);
        ASSERT_TRUE(started.ok()) << started.line;
        id = started.result()["recording_id"];
        // Long enough for the header to have been rewritten once, and to be behind again.
        auto played = play_into_microphone(kJfk);
        wait_for_sound(engine, 25);
        engine.child().kill(SIGKILL);
        (void)played.get();
        ASSERT_TRUE(engine.child().wait(10s));
        auto row = stored_row(engine.db_path(), id);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->completed_utc_ms.has_value());
    }

    EngineSession engine(true, dir.path());
    const auto wav = engine.recordings_dir() / (id + ".wav");
    // The header now covers every sample in the file.
    auto audio = capture::read_wav(wav);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 2 * audio->samples.size());

    // Standard error is collected by a thread of its own: the line may arrive after engine.ready.
    EXPECT_TRUE(quorix::testing::wait_until(
        [&] { return !stderr_lines_with(engine.child(), "recovered meeting").empty(); }, 30s));
    const auto recovered = stderr_lines_with(engine.child(), "recovered meeting");
    ASSERT_EQ(recovered.size(), 1u) << engine.child().stderr_text();
    EXPECT_NE(recovered[0].find(id), std::string::npos);
    expect_completed_from(engine.db_path(), id, wav, 2.0);

    ASSERT_TRUE(engine.request("model.load", {{"name", "tiny"}}).ok());
    auto transcribed = engine.request("meeting.transcribe", {{"id", id}}, 300s);
    EXPECT_TRUE(transcribed.ok()) << transcribed.line;
}

}  // namespace
}  // namespace veska::test
