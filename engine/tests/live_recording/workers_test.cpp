// The chunk transcriber and the level emitter as threads over a sink that the test feeds with mixed blocks
// directly: the minimum chunk, audio waiting for a model, the last chunk at the stop, the store connection
// the transcriber opens for itself, a detector that cannot start, and the level events. Intervals are 1 ms;
// the tests wait for conditions, never for time.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.h"
#include "live_test_support.h"
#include "store/store.h"

namespace veska::recording {
namespace {

using namespace std::chrono_literals;
using test::AlwaysSpeech;
using test::ScriptedTranscription;
using test::wait_until;
using test::Warnings;

// Counts the transcriber's polls, so a test can let it poll a while without sleeping.
class CountingTranscription final : public ChunkTranscription {
public:
    explicit CountingTranscription(std::shared_ptr<ScriptedTranscription> inner) : inner_(std::move(inner)) {}
    bool model_loaded() override {
        // `let_it_poll` relies on the transcriber asking this question on each poll. The counter
        // is atomic because the worker thread raises it while the test reads it.
        ++polls;
        return inner_->model_loaded();
    }
    quorix::Result<LiveTranscript> transcribe(std::vector<float> audio,
                                              const std::optional<std::string> &language) override {
        return inner_->transcribe(std::move(audio), language);
    }
    std::atomic<int> polls{0};

private:
    std::shared_ptr<ScriptedTranscription> inner_;
};

// The order of the members matters. `counting` wraps `script`, so `script` must be initialised
// first. `worker` comes last and is therefore destroyed first, while `events` and `warnings`,
// which its callbacks point into, still exist.
struct Transcriber {
    std::shared_ptr<capture::CaptureSink> sink = test::direct_sink();
    test::EventLog events;
    std::shared_ptr<ScriptedTranscription> script = std::make_shared<ScriptedTranscription>();
    std::shared_ptr<CountingTranscription> counting = std::make_shared<CountingTranscription>(script);
    Warnings warnings;
    std::optional<threads::Worker> worker;

    void start(std::uint64_t chunk_seconds, std::optional<std::string> db_path = std::nullopt,
               bool detector_starts = true) {
        // The job gets the counting wrapper, not the script itself; the test steers and inspects
        // the script behind it. Without `db_path` the transcriber warns once and publishes without
        // storing.
        ChunkTranscriberJob job{counting, sink, events.publisher(), std::move(db_path), "rec_1_0001", chunk_seconds,
                                std::make_shared<RecordingClock>()};
        ChunkTranscriberOptions options;
        options.poll_interval = 1ms;
        options.warn = warnings.sink();
        // The flag is captured by value because the factory may run after this function has
        // returned.
        options.make_detector = [detector_starts]() -> quorix::Result<std::unique_ptr<speech_gate::VoiceActivityDetector>> {
            if (!detector_starts) return quorix::fail("no ONNX runtime");
            return std::unique_ptr<speech_gate::VoiceActivityDetector>(std::make_unique<AlwaysSpeech>());
        };
        auto spawned = spawn_chunk_transcriber(std::move(job), std::move(options));
        ASSERT_TRUE(spawned) << spawned.error();
        worker.emplace(std::move(spawned).value());
    }
    // Lets the transcriber poll a few more times.
    void let_it_poll() {
        // Counts from the polls already seen, so the five that follow come after whatever the test
        // did before the call. An empty result then means that the worker looked and took nothing,
        // not that it had not looked yet.
        const int seen = counting->polls.load();
        ASSERT_TRUE(wait_until([&] { return counting->polls.load() >= seen + 5; }));
    }
    // Tests read their results after the join, since the remaining audio is transcribed between
    // the request and the end of the thread.
    void stop() {
        worker->request_stop();
        worker->join();
    }
    std::size_t segments() { return events.named("transcript.segment").size(); }
};

TEST(ChunkTranscriber, TakesNoChunkBeforeChunkSecondsOfAudio) {
    for (std::uint64_t seconds : {1u, 2u}) {
        SCOPED_TRACE(seconds);
        Transcriber t;
        t.start(seconds);
        // The helper mixes 50 blocks per second, so 0.02 s is one block: 49 of the 50 blocks are
        // written for one second, 99 of 100 for two. The single block added below completes the
        // chunk.
        test::mix_microphone(*t.sink, static_cast<double>(seconds) - 0.02);
        t.let_it_poll();
        EXPECT_TRUE(t.script->chunks().empty());
        test::mix_microphone(*t.sink, 0.02);
        ASSERT_TRUE(wait_until([&] { return !t.script->chunks().empty(); }));
        EXPECT_EQ(t.script->chunks(), std::vector<std::size_t>{seconds * 16000});
        t.stop();
    }
}

TEST(ChunkTranscriber, AudioWaitsForAModelAndTheLastChunkIsTakenAtTheStop) {
    Transcriber t;
    // Set before the start, so that no poll finds a model.
    t.script->loaded = false;
    t.start(2);
    test::mix_microphone(*t.sink, 3.0);
    t.let_it_poll();
    EXPECT_TRUE(t.script->chunks().empty()) << "no model: the audio stays in the sink";

    t.script->loaded = true;
    ASSERT_TRUE(wait_until([&] { return !t.script->chunks().empty(); }));
    // The chunk length is a minimum and not a size: 3 s have gathered against a minimum of 2, and
    // all 48,000 samples come as one chunk instead of 32,000 and a rest.
    EXPECT_EQ(t.script->chunks(), std::vector<std::size_t>{48000}) << "one chunk with everything buffered";

    // Half a second more, then the stop: it becomes the last chunk, model or not.
    t.script->loaded = false;
    test::mix_microphone(*t.sink, 0.5);
    t.stop();
    // Half a second is 8000 samples, below the minimum, and no model is loaded; the stop overrides
    // both conditions.
    EXPECT_EQ(t.script->chunks(), (std::vector<std::size_t>{48000, 8000}));
    EXPECT_EQ(t.segments(), 2u);
    // Two segments but one warning: the missing database is reported once for the worker, not for
    // each segment.
    EXPECT_EQ(t.warnings.all(), std::vector<std::string>{"chunk transcriber: no --db; segments will not persist"});
}

TEST(ChunkTranscriber, DetectsTheLanguageOncePerRecording) {
    auto script = std::make_shared<ScriptedTranscription>();
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        Transcriber t;
        t.script = script;
        // Has to be rebuilt along with `script`, since the existing wrapper still holds the
        // harness's own transcriber.
        t.counting = std::make_shared<CountingTranscription>(script);
        t.start(1);
        for (std::size_t chunks = 1; chunks <= 3; ++chunks) {
            test::mix_microphone(*t.sink, 1.0);
            // Waiting for each chunk keeps them apart, because audio that gathers would be taken
            // as one longer chunk. The script is shared by both recordings, so the first chunk of
            // the second one is number 3 + 1 = 4.
            ASSERT_TRUE(wait_until([&] { return script->chunks().size() == 3 * recording + chunks; }));
        }
        t.stop();
    }
    // The second recording begins with detection again, so the language found must not outlive its
    // worker.
    const std::vector<std::optional<std::string>> detect_then_german = {std::nullopt, "de", "de"};
    auto asked = script->languages();
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(std::vector(asked.begin(), asked.begin() + 3), detect_then_german) << "first recording";
    EXPECT_EQ(std::vector(asked.begin() + 3, asked.end()), detect_then_german) << "second recording";
}

TEST(ChunkTranscriber, StoresThroughItsOwnConnection) {
    quorix::testing::TempDir dir;
    const std::string db = (dir / "veska.sqlite").string();
    {
        auto opened = store::open(db);
        ASSERT_TRUE(opened);
        store::MeetingRow row;
        // Must be the id that `start` puts into the job, or the store would refuse the segment.
        row.id = "rec_1_0001";
        row.title = "t";
        row.workspace_id = "w";
        ASSERT_TRUE(opened->create_meeting(row));
    }
    Transcriber t;
    t.start(1, db);
    test::mix_microphone(*t.sink, 1.0);
    ASSERT_TRUE(wait_until([&] { return !t.script->chunks().empty(); }));
    // The script notes a chunk before it answers, so the wait above does not yet mean that the
    // segment is stored; the join does.
    t.stop();
    EXPECT_TRUE(t.warnings.all().empty());

    auto reopened = store::open(db);
    ASSERT_TRUE(reopened);
    auto detail = reopened->get_meeting("rec_1_0001");
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->transcript.size(), 1u);
    EXPECT_EQ(detail->transcript[0].speaker_id, "source:microphone");
    EXPECT_EQ(t.segments(), 1u);
}

TEST(ChunkTranscriber, AStoreThatCannotBeOpenedLeavesSegmentsUnstored) {
    quorix::testing::TempDir dir;
    Transcriber t;
    // SQLite creates a missing database file but not a missing directory, so this open fails.
    t.start(1, (dir / "missing-dir" / "veska.sqlite").string());
    test::mix_microphone(*t.sink, 1.0);
    // No wait is needed: whether a poll or the stop takes the second of audio, it becomes one
    // chunk.
    t.stop();
    EXPECT_EQ(t.segments(), 1u);
    ASSERT_EQ(t.warnings.all().size(), 1u);
    // Only the beginning is compared, as the rest of the text comes from SQLite.
    EXPECT_EQ(t.warnings.all()[0].rfind("chunk transcriber store open failed: sqlite: ", 0), 0u) << t.warnings.all()[0];
}

TEST(ChunkTranscriber, EndsWithoutTranscribingWhenTheSpeechGateCannotStart) {
    Transcriber t;
    t.start(1, std::nullopt, /*detector_starts=*/false);
    test::mix_microphone(*t.sink, 1.5);
    // No stop is requested, so this join returns only if the worker gives up on its own.
    t.worker->join();  // ends by itself
    EXPECT_EQ(t.warnings.all(), std::vector<std::string>{"live speech gate failed to start: no ONNX runtime"});
    EXPECT_TRUE(t.script->chunks().empty());
    auto left = t.sink->take_chunk(1);
    ASSERT_TRUE(left);
    // 1.5 s at 16,000 samples per second: everything mixed in is still there, so the worker took
    // nothing before it ended.
    EXPECT_EQ(left->samples.size(), 24000u);
}

TEST(LevelEmitter, QueuesTheLevelsUntilStoppedThenSilence) {
    auto sink = test::direct_sink();
    test::EventLog events;
    auto worker = spawn_audio_level_emitter(sink, events.publisher(), LevelEmitterOptions{1ms});
    ASSERT_TRUE(worker);

    // A constant 0.05 on the microphone reads as level 0.4 (8 x RMS).
    const std::vector<float> buffer(1600, 0.05f);
    sink->push_mic(buffer, 16000, 1);
    // An event counts only if both sides fit: the microphone near 0.4 and the system side exactly
    // 0, so audio must not leak from one to the other.
    ASSERT_TRUE(wait_until([&] {
        for (const auto &level : events.named("audio.level"))
            if (level["mic"].get<double>() > 0.39 && level["system"] == 0.0) return true;
        return false;
    }));
    worker->request_stop();
    worker->join();
    // Read after the join, when nothing more is published, so the last entry is final.
    auto levels = events.named("audio.level");
    EXPECT_EQ(levels.back(), (nlohmann::json{{"mic", 0.0}, {"system", 0.0}}));
    // The entry before the closing silence. No audio followed the one buffer, so a level that
    // faded by itself would have fallen below 0.39 here.
    EXPECT_GT(levels[levels.size() - 2]["mic"].get<double>(), 0.39) << "levels stay until the stop";
}

}  // namespace
}  // namespace veska::recording
