// meeting.transcribe through the real engine: meetings written into a database by the test, a copy of the
// jfk recording as one meeting's audio, the random-weight tiny model. The model's words are meaningless, so
// the reply is checked for its shape and for agreeing with the event and the stored segment.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include "model_files.h"
#include "store/store.h"

namespace {

using namespace veska::test;
using nlohmann::json;

// Checks the refusals of meeting.transcribe and then what a successful call sends and stores.
// SetUp writes four meetings that differ in their audio and starts the engine with a model file in
// place but nothing loaded, so each test decides when to send model.load. The first test walks
// through the refusals on both sides of that load. The second transcribes one meeting twice and
// compares the event, the reply and the stored rows with each other. Stored rows are counted
// through a store the test opens itself, beside the running engine.
constexpr const char *kNoModel =
    "no model loaded \xE2\x80\x94 call model.load first (model.download for a fresh model)";  // an em dash

// The meetings stand for four states of audio: m-jfk has a real recording, m-live was never
// completed, m-notes points to a text file and m-gone to a file that does not exist.
class MeetingTranscribe : public EngineTest {
protected:
    MeetingTranscribe() : EngineTest(/*pass_models_dir=*/true) {}

    void SetUp() override {
        link_or_copy(random_tiny_model(), models_dir() / "ggml-tiny.bin");
        std::filesystem::copy_file(QUORIX_TEST_DATA_DIR "/audio/jfk.wav", dir / "jfk.wav");
        {
            // The temporary stream is destroyed at the end of the statement, which closes the
            // file, so the text is on disk before the engine starts.
            std::ofstream(dir / "notes.wav") << "not a recording";
        }
        auto opened = veska::store::open(db_path().string());
        ASSERT_TRUE(opened) << opened.error().text();
        auto &store = *opened;
        for (const char *id : {"m-jfk", "m-live", "m-notes", "m-gone"}) {
            veska::store::MeetingRow row;
            row.id = id;
            row.title = "Review";
            row.workspace_id = "ws";
            row.created_at_utc_ms = row.started_at_utc_ms = 1000;
            ASSERT_TRUE(store.create_meeting(row));
        }
        // The duration is finer than a millisecond and longer than the 11 s recording. An end_ms
        // of 12345 therefore shows that the value comes from the stored duration and is cut, since
        // rounding would give 12346.
        ASSERT_TRUE(store.complete_meeting("m-jfk", (dir / "jfk.wav").string(), 2000, 12.3456));
        ASSERT_TRUE(store.complete_meeting("m-notes", (dir / "notes.wav").string(), 2000, 1.0));
        ASSERT_TRUE(store.complete_meeting("m-gone", (dir / "gone.wav").string(), 2000, 1.0));
        start();
    }

    // Opens the database anew on each call, so the count comes from what was stored and not from
    // an engine reply. A row that cannot be read gives -1, which matches no expected count.
    std::int64_t transcript_count(const std::string &id) {
        auto opened = veska::store::open(db_path().string());
        EXPECT_TRUE(opened);
        auto row = opened->get_row(id);
        EXPECT_TRUE(row);
        return row ? row->transcript_count : -1;
    }
};

// Order matters: m-live is asked about while no model is loaded and still gets the audio refusal,
// so that check precedes the one for the model. The requests after "load" need the model to get as
// far as the file or the language.
TEST_F(MeetingTranscribe, ErrorsInTheirOrder) {
    expect_replies({
        {"no id", request("p", "meeting.transcribe", R"({"language":"en"})"),
         error_reply("p", "invalid_params", "meeting.transcribe requires {id}")},
        {"unknown meeting", request("u", "meeting.transcribe", R"({"id":"nope"})"),
         error_reply("u", "meeting_not_found", "meeting nope does not exist")},
        {"no audio, before the model is asked for", request("a", "meeting.transcribe", R"({"id":"m-live"})"),
         error_reply("a", "invalid_params", "meeting has no recorded audio")},
        {"no model loaded", request("m", "meeting.transcribe", R"({"id":"m-jfk"})"),
         error_reply("m", "model_not_loaded", kNoModel)},
        {"load", request("l", "model.load", R"({"name":"tiny"})"), ok_reply("l", R"({"loaded":true,"name":"tiny"})")},
        {"not a WAV file", request("w", "meeting.transcribe", R"({"id":"m-notes"})"),
         error_reply("w", "internal", "cannot read audio: not a RIFF/WAVE file")},
        {"no file", request("g", "meeting.transcribe", R"({"id":"m-gone"})"),
         error_reply("g", "internal", "cannot read audio: No such file or directory")},
        {"unknown language", request("x", "meeting.transcribe", R"({"id":"m-jfk","language":"xx"})"),
         error_reply("x", "internal", "transcription failed: Unsupported language: xx")},
        {"Auto is a language code", request("y", "meeting.transcribe", R"({"id":"m-jfk","language":"Auto"})"),
         error_reply("y", "internal", "transcription failed: Unsupported language: Auto")},
    });
    // Three requests above name m-jfk: one without a model and two with a refused language.
    EXPECT_EQ(transcript_count("m-jfk"), 0) << "a failed transcription stores nothing";
}

TEST_F(MeetingTranscribe, StoresOneWholeRecordingSegmentPerCall) {
    ASSERT_EQ(ask(request("l", "model.load", R"({"name":"tiny"})")), ok_reply("l", R"({"loaded":true,"name":"tiny"})"));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        // One call produces two lines, the event and then the reply. ask() would return the event
        // as if it were the reply, so the line is sent alone and both are read in that order.
        ASSERT_TRUE(engine->send_line(request("t", "meeting.transcribe", R"({"id":"m-jfk","language":"en"})")));
        const json event = json::parse(next_line());
        const json reply = json::parse(next_line());

        EXPECT_EQ(event["event"], "transcript.segment");
        // The five members are meeting_id, start_ms, end_ms, text and confidence; a speaker member
        // would raise the count.
        const json &payload = event["payload"];
        // Flat: the segment's members beside meeting_id; no speaker for a whole-recording segment.
        EXPECT_EQ(payload.size(), 5u) << payload.dump();
        EXPECT_EQ(payload["meeting_id"], "m-jfk");
        EXPECT_EQ(payload["start_ms"], 0);
        EXPECT_EQ(payload["end_ms"], 12345);  // 12.3456 s, truncated

        // Stops here on an error reply, which has no result for the lookups below to read.
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        const json &result = reply["result"];
        std::vector<std::string> keys;
        // The JSON object iterates in key order, so the list is alphabetical however the engine
        // wrote it. Comparing it whole catches an added member as well as a missing one.
        for (const auto &[key, value] : result.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"confidence", "is_empty", "is_partial", "note", "stored", "text",
                                                  "word_timings"}));
        EXPECT_EQ(result["note"], "v0 stores the whole transcript as one segment; per-VAD-chunk segmentation lands "
                                  "with the capture pipeline");
        EXPECT_EQ(result["stored"], 1);
        EXPECT_EQ(result["is_partial"], true);  // 11 s of audio
        EXPECT_EQ(result["text"], payload["text"]);
        EXPECT_EQ(result["is_empty"], result["text"].get<std::string>().empty());
        EXPECT_EQ(result["confidence"], payload["confidence"]);
        EXPECT_GE(result["confidence"].get<double>(), 0.0);
        EXPECT_LE(result["confidence"].get<double>(), 1.0);
        // The parser gives the unsigned type only to whole numbers without a minus sign, so
        // word_timings has to be a plain count and not an array.
        EXPECT_TRUE(result["word_timings"].is_number_unsigned());

        // Grows from 1 to 2: a second call adds a segment and does not replace the first.
        EXPECT_EQ(transcript_count("m-jfk"), call);
    }
    const json detail = json::parse(ask(request("g", "meeting.get", R"({"id":"m-jfk"})")));
    EXPECT_EQ(detail["result"]["transcript"].size(), 2u);
}

}  // namespace
