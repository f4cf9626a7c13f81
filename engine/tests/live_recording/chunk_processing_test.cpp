// One live chunk from gate to event, with a scripted transcriber and detector: the text filter, the speaker
// table with the caption vote, times on the recording clock after pauses, and every way a chunk is dropped.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live_test_support.h"
#include "store/store.h"

namespace veska::recording {
namespace {

using capture::CaptureChunk;
using capture::ChunkSource;
using test::AlwaysSpeech;
using test::ScriptedTranscription;
using test::Warnings;

// The fixture creates a meeting row with this id, and storing a segment depends on that row: once
// it is deleted, segments are refused.
constexpr const char *kMeeting = "rec_1_0001";

// The amplitude matters, since a chunk of zeros is dropped even though the detector reports
// speech. Frames are counted at 16,000 per second, so 16000 is one second.
std::vector<float> loud(std::size_t frames) { return std::vector<float>(frames, 0.1f); }

// GoogleTest builds a new fixture for each test, so store, clock, language and warnings start
// fresh there. Within one test they persist over several `process` calls, and a test that loops
// over cases has to clear or count what earlier cases left.
class ChunkProcessing : public ::testing::Test {
protected:
    ChunkProcessing() {
        // The checks here are EXPECT because the fatal ASSERT macros cannot be used in a
        // constructor.
        auto opened = store::open(":memory:");
        EXPECT_TRUE(opened);
        store.emplace(std::move(opened).value());
        store::MeetingRow row;
        row.id = kMeeting;
        row.title = "Weekly";
        row.workspace_id = "ws";
        EXPECT_TRUE(store->create_meeting(row));
    }

    // Processes one chunk with a fresh gate that is in speech from the start.
    void process(CaptureChunk chunk, bool with_store = true, bool failing_gate = false) {
        speech_gate::LiveSpeechGate gate(std::make_unique<AlwaysSpeech>(failing_gate));
        const Warn warn = warnings.sink();
        const Publish publish = events.publisher();
        // `clock` and `language` belong to the fixture while the gate belongs to the call, so a
        // language learnt from one chunk is still there for the next. A null store means segments
        // are published without being stored.
        const ChunkStep step{*transcription, gate, with_store ? &*store : nullptr, publish, kMeeting, clock, warn,
                             language};
        store_chunk_and_emit(step, std::move(chunk));
    }

    // The segments published so far (the payloads' `segment` members).
    std::vector<nlohmann::json> published() {
        std::vector<nlohmann::json> segments;
        for (const auto &payload : events.named("transcript.segment")) {
            // Checked on each read, so an event for another meeting fails whichever test asked.
            EXPECT_EQ(payload["meeting_id"], kMeeting);
            segments.push_back(payload["segment"]);
        }
        return segments;
    }
    std::vector<protocol::TranscriptSegmentDto> stored() {
        auto detail = store->get_meeting(kMeeting);
        EXPECT_TRUE(detail);
        // If the meeting cannot be read the check above has already failed; the empty list only
        // avoids dereferencing an error.
        return detail ? detail->transcript : std::vector<protocol::TranscriptSegmentDto>{};
    }
    // Replaces the transcriber, and with it the record of chunks and languages seen so far. The
    // text is captured by value because the lambda outlives this call. The "de" counts only while
    // detection is asked for; otherwise the script answers in the requested language.
    void answer_with(std::string text) {
        transcription = std::make_shared<ScriptedTranscription>([text](const std::vector<float> &) {
            return quorix::Result<LiveTranscript>(LiveTranscript{text, 0.5f, "de"});
        });
    }

    std::optional<store::Store> store;
    test::EventLog events;
    RecordingClock clock;
    std::optional<std::string> language;  // the recording's, kept across the chunks of a test
    Warnings warnings;
    std::shared_ptr<ScriptedTranscription> transcription = std::make_shared<ScriptedTranscription>();
};

TEST_F(ChunkProcessing, OnlyTextWithALetterOrDigitIsPublishedAndItIsKeptAsReturned) {
    struct Case {
        const char *name;
        std::string text;
        bool published;
    } cases[] = {
        {"a sentence with blanks around it", "  Hello, world. ", true},
        {"a lone and", "and", false},
        {"AND in capitals with blanks and dots", "  AnD... ", false},
        {"and in quotes", "\"and\"", false},
        {"and as the start of a sentence", "and then", true},
        {"only dots", "...", false},
        {"only a music note", " \u266a ", false},
        {"empty", "", false},
        {"digits", "42", true},
        {"letters beyond ASCII", "\u00c7a va", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer_with(c.text);
        // Stored segments pile up over the cases while events are cleared after each, so the store
        // is judged by its growth and not by its size.
        const std::size_t before = stored().size();
        process(CaptureChunk{loud(16000), 0, ChunkSource::microphone});
        auto segments = published();
        if (c.published) {
            ASSERT_FALSE(segments.empty());
            EXPECT_EQ(segments.back()["text"], c.text);
            ASSERT_EQ(stored().size(), before + 1);
            EXPECT_EQ(stored().back().text, c.text);
        } else {
            EXPECT_EQ(stored().size(), before);
        }
        events.clear();
    }
    // Dropping a text is normal operation and must leave no warning.
    EXPECT_TRUE(warnings.all().empty());
}

TEST_F(ChunkProcessing, SpeakerComesFromTheChunkSourceAndForMeetingAudioFromTheCaptionVote) {
    // Remote caption speaker "ana" holds the whole first second; the local user speaks in the second one.
    ASSERT_TRUE(store->record_caption_turn(kMeeting, "ana-key", "Ana", false, 0, 1000));
    // The flag before the times marks the local user. A vote won by this turn does not name a
    // speaker: the chunk stays "Meeting audio".
    ASSERT_TRUE(store->record_caption_turn(kMeeting, "me", "Me", true, 1000, 2000));
    struct Case {
        const char *name;
        ChunkSource source;
        // Each chunk lasts 16,000 frames, or one second. Frame 0 covers 0 to 1000 ms, Ana's turn;
        // frame 16000 covers 1000 to 2000 ms, the local user's; frame 48000 starts at 3000 ms,
        // after both turns.
        std::uint64_t start_frame;
        bool with_store;
        // Absent means that the JSON has no such member at all, not that it is null.
        std::optional<std::string> id;
        std::optional<std::string> label;
    } cases[] = {
        {"microphone", ChunkSource::microphone, 0, true, "source:microphone", "You"},
        {"several sources", ChunkSource::multiple, 0, true, "source:multiple", "Multiple speakers"},
        {"no source", ChunkSource::none, 0, true, std::nullopt, std::nullopt},
        {"meeting audio under a remote caption", ChunkSource::system, 0, true, "caption:ana-key", "Ana"},
        {"meeting audio under the local user's caption", ChunkSource::system, 16000, true, "source:system",
         "Meeting audio"},
        {"meeting audio without captions", ChunkSource::system, 48000, true, "source:system", "Meeting audio"},
        {"meeting audio without a store", ChunkSource::system, 0, false, "source:system", "Meeting audio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the segments of earlier cases would still be counted and the size check
        // below would fail from the second case on.
        events.clear();
        process(CaptureChunk{loud(16000), c.start_frame, c.source}, c.with_store);
        auto segments = published();
        ASSERT_EQ(segments.size(), 1u);
        const nlohmann::json &segment = segments[0];
        EXPECT_EQ(segment.contains("speaker_id"), c.id.has_value());
        EXPECT_EQ(segment.contains("speaker_label"), c.label.has_value());
        if (c.id) {
            EXPECT_EQ(segment["speaker_id"], *c.id);
        }
        if (c.label) {
            EXPECT_EQ(segment["speaker_label"], *c.label);
        }
        // In the case without a store nothing new is stored, so the last row would belong to the
        // case before it.
        if (c.with_store) {
            EXPECT_EQ(stored().back().speaker_id, c.id);
            EXPECT_EQ(stored().back().speaker_label, c.label);
        }
    }
}

TEST_F(ChunkProcessing, SegmentTimesCountTheTimeSpentPaused) {
    using namespace std::chrono_literals;
    // The clock takes its time points as arguments, so the test needs no real waiting and the
    // starting value is arbitrary.
    const RecordingClock::TimePoint t0{};
    // Two seconds recorded, then paused for 5 s; recording went on at mixed frame 32,000.
    clock.pause(t0);
    clock.resume(32000, t0 + 5s);
    process(CaptureChunk{loud(32000), 32000, ChunkSource::microphone});
    auto segments = published();
    ASSERT_EQ(segments.size(), 1u);
    // Frame 32,000 is 2000 ms of audio and the pause adds 5000, giving 7000. The chunk's own
    // 32,000 frames are 2000 ms more, giving 9000.
    EXPECT_EQ(segments[0]["start_ms"], 7000);
    EXPECT_EQ(segments[0]["end_ms"], 9000);
    // Exact comparison works because 0.75, the script's default confidence, has an exact binary
    // form.
    EXPECT_EQ(segments[0]["confidence"], 0.75);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].start_ms, 7000);
    EXPECT_EQ(stored()[0].end_ms, 9000);
}

TEST(RecordingClock, MapsMixedFramesToWallClockMilliseconds) {
    using namespace std::chrono_literals;
    const RecordingClock::TimePoint t0{};
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char *name;
        std::function<void(RecordingClock &)> history;
        std::uint64_t start_frame;
        std::uint64_t frames;
        // Start and length are converted separately, each rounding down. In "integer division" 15
        // frames are 0.94 ms, so both give 0 and the end is 0, although 30 frames taken together
        // would give 1. At a resume frame the two ends differ: a chunk starting at 16000 counts
        // the pause (1000 + 5000 = 6000), one ending there does not (1000).
        SegmentTimes expected;
    } cases[] = {
        {"no pause", [](RecordingClock &) {}, 32000, 16000, {2000, 3000}},
        {"integer division", [](RecordingClock &) {}, 15, 15, {0, 0}},
        {"after a pause", [&](RecordingClock &c) { c.pause(t0); c.resume(16000, t0 + 5s); }, 32000, 16000,
         {7000, 8000}},
        {"starting where the pause ended", [&](RecordingClock &c) { c.pause(t0); c.resume(16000, t0 + 5s); }, 16000,
         16000, {6000, 7000}},
        {"ending where the pause began", [&](RecordingClock &c) { c.pause(t0); c.resume(16000, t0 + 5s); }, 0,
         16000, {0, 1000}},
        {"a pause inside the chunk moves its end", [&](RecordingClock &c) { c.pause(t0); c.resume(16000, t0 + 5s); },
         0, 32000, {0, 7000}},
        {"pauses add up",
         [&](RecordingClock &c) {
             c.pause(t0);
             c.resume(16000, t0 + 1s);
             // The pauses last 1 s and 2.5 s, 3500 ms together. Frame 48000 is 3000 ms, so the
             // chunk starts at 6500.
             c.pause(t0 + 2s);
             c.resume(32000, t0 + 4500ms);
         },
         48000, 16000, {6500, 7500}},
        {"a resume without a pause and a second pause change nothing",
         [&](RecordingClock &c) {
             c.resume(8000, t0 + 1s);
             c.pause(t0 + 2s);
             // The pause keeps its first beginning, so it lasts from 2 s to 4 s. Frame 16000 is
             // 1000 ms, plus 2000 makes 3000; had this call moved the beginning, the result would
             // be 2000. A chunk without frames ends where it starts.
             c.pause(t0 + 3s);
             c.resume(16000, t0 + 4s);
         },
         16000, 0, {3000, 3000}},
        {"frame products stop at the largest value", [](RecordingClock &) {}, kLargest, kLargest,
         {static_cast<std::int64_t>(kLargest / 16000), static_cast<std::int64_t>(kLargest / 16000 * 2)}},
        {"beyond the signed range is 0",
         [&](RecordingClock &c) {
             // A million pauses of almost 2^63 ns each: more milliseconds than a signed 64-bit value holds.
             const std::chrono::nanoseconds half(std::numeric_limits<std::int64_t>::max() / 2);
             // The extra hundred rounds matter: a million such pauses stay just under the signed
             // 64-bit limit in milliseconds, and these carry the sum past it. Resuming at frame 0
             // makes the chunk at frame 0 count all of them.
             for (int i = 0; i < 1'000'100; ++i) {
                 c.pause(t0 - half);
                 c.resume(0, t0 + half);
             }
         },
         0, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        // A new clock for each case, because pauses add up and cannot be taken back.
        RecordingClock clock;
        c.history(clock);
        EXPECT_EQ(clock.segment_times(c.start_frame, c.frames), c.expected) << c.name;
    }
}

TEST_F(ChunkProcessing, DroppedChunksAndTheirWarnings) {
    // No speech: nothing is transcribed, and that is no warning.
    process(CaptureChunk{std::vector<float>(16000, 0.0f), 0, ChunkSource::microphone});
    // The detector here would report speech, so it is the silence of the samples that stops the
    // chunk before the transcriber.
    EXPECT_TRUE(transcription->chunks().empty());
    EXPECT_TRUE(warnings.all().empty());

    process(CaptureChunk{loud(16000), 0, ChunkSource::microphone}, true, /*failing_gate=*/true);
    // A detector error drops the chunk instead of letting it through unchecked.
    EXPECT_TRUE(transcription->chunks().empty());
    EXPECT_EQ(warnings.all(),
              std::vector<std::string>{"live speech gate rejected a chunk after an error: onnx session broke"});

    transcription = std::make_shared<ScriptedTranscription>(
        [](const std::vector<float> &) { return quorix::Result<LiveTranscript>(quorix::fail("decoder fell over")); });
    process(CaptureChunk{loud(16000), 0, ChunkSource::microphone});
    // Warnings accumulate over the test and the gate's is already in the list, so only the newest
    // one is compared.
    EXPECT_EQ(warnings.all().back(), "live chunk transcription failed: decoder fell over");

    // Covers all three chunks above: none left an event or a row behind.
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(stored().empty());
}

// The recording's language comes from its first transcribed chunk; until a transcription succeeds, each
// chunk with speech is transcribed with detection.
TEST_F(ChunkProcessing, TheFirstTranscribedChunkSetsTheLanguageOfTheRest) {
    using Answer = quorix::Result<LiveTranscript>;
    struct Case {
        const char *name;
        std::vector<Answer> answers;  // one per chunk, in order
        std::vector<std::optional<std::string>> asked;
    };
    const Answer hello = LiveTranscript{"Hello.", 0.5f, "de"};
    // This text is filtered out, yet its language must still be taken over, so the next chunk is
    // asked for in "de".
    const Answer dropped = LiveTranscript{"and", 0.5f, "de"};
    const Answer unknown = LiveTranscript{"Hello.", 0.5f, std::nullopt};
    const Answer failed = quorix::fail("decoder fell over");
    const Case cases[] = {
        {"detected once", {hello, hello, hello}, {std::nullopt, "de", "de"}},
        {"a dropped text still tells the language", {dropped, hello}, {std::nullopt, "de"}},
        {"a failed transcription leaves detection to the next chunk", {failed, hello, hello},
         {std::nullopt, std::nullopt, "de"}},
        {"a run that names no language leaves detection to the next chunk", {unknown, hello, hello},
         {std::nullopt, std::nullopt, "de"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The language lives in the fixture, so without the reset the second case would begin with
        // "de" instead of detection.
        language.reset();
        std::size_t next = 0;
        // The lambda refers to `next` and `c` of this loop pass, so the transcriber must not be
        // used after the pass. One call more than there are answers makes `at` throw.
        transcription = std::make_shared<ScriptedTranscription>(
            [&](const std::vector<float> &) { return c.answers.at(next++); });
        for (std::size_t i = 0; i < c.answers.size(); ++i) process(CaptureChunk{loud(16000), 0, ChunkSource::microphone});
        EXPECT_EQ(transcription->languages(), c.asked);
    }
}

TEST_F(ChunkProcessing, ASegmentThatCannotBeStoredIsNotPublished) {
    // With the row gone the store refuses the segment, which stands for any failed write.
    ASSERT_TRUE(store->delete_meeting(kMeeting));
    process(CaptureChunk{loud(16000), 0, ChunkSource::microphone});
    // Storing has to come before publishing: otherwise listeners would see a segment that the
    // meeting does not contain.
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(warnings.all(), std::vector<std::string>{std::string("chunk segment persist failed: meeting ") +
                                                       kMeeting + " not found"});
}

TEST_F(ChunkProcessing, WithoutAStoreSegmentsArePublishedOnly) {
    process(CaptureChunk{loud(16000), 0, ChunkSource::microphone}, /*with_store=*/false);
    // Having no store is not a failed write, so the segment still goes out and no warning is
    // given.
    EXPECT_EQ(published().size(), 1u);
    // This reads the fixture's own store, which exists but was not handed to the chunk step.
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(warnings.all().empty());
}

}  // namespace
}  // namespace veska::recording
