/*
 * Pins the exact JSON text of results and event payloads. Each row builds a record, converts it
 * with to_json or live_segment_payload, and compares the dumped string with literal bytes, so a
 * change in member names, key order, number format or the treatment of absent values shows up as a
 * failure. Two shared segments, one bare and one full, are reused so that the same data can be
 * seen alone, inside a meeting detail and in both event shapes.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "protocol/envelope.h"
#include "protocol/results.h"

namespace veska::protocol {
namespace {

TEST(ResultsEncoding, WireBytes) {
    const TranscriptSegmentDto bare{"hi", 0, 1500, std::nullopt, std::nullopt, std::nullopt};
    // The confidence is a float, and 0.1 has no exact binary form. Widened to double it prints as
    // 0.10000000149011612, which is the text the rows below expect.
    const TranscriptSegmentDto full{"hi", 10, 20, "source:microphone", "You", 0.1f};
    const MeetingSummary summary{"rec_1_0001", "Weekly", 1700000000000, std::nullopt, std::nullopt};
    struct Case {
        const char *name;
        nlohmann::json value;
        std::string bytes;
    };
    // Keys come out in alphabetical order whatever the order of the fields. Absent optionals are
    // left out, except active_recording, which is written as null. A NaN duration also becomes
    // null, since JSON has no such number. The bytes E2 82 begin a three-byte UTF-8 character that
    // never ends, and one replacement character, EF BF BD, takes their place. Whole doubles keep
    // their fraction, as in 3.0.
    const Case cases[] = {
        {"engine.ready", to_json(EngineReadyPayload{}),
         R"({"capabilities":["store","speakers","transcribe","capture-mic","capture-system","audio-levels"],)"
         R"("engine_version":"0.1.0","protocol_version":0})"},
        {"hello", to_json(HelloResult{}),
         R"({"capabilities":["store","speakers","transcribe","capture-mic","capture-system","audio-levels"],)"
         R"("protocol_version":0})"},
        {"health without a recording", to_json(HealthResult{}),
         R"({"active_recording":null,"disk_ok":true,"model_loaded":false,"uptime_s":0})"},
        {"health with a recording", to_json(HealthResult{18446744073709551615ull, "rec_1_0001", true, true}),
         R"({"active_recording":"rec_1_0001","disk_ok":true,"model_loaded":true,"uptime_s":18446744073709551615})"},
        {"shutdown", to_json(ShutdownResult{}), R"({"flushed":true})"},
        {"recording.start", to_json(RecordingStartResult{"rec_5_0001", -1}),
         R"({"recording_id":"rec_5_0001","started_at_utc_ms":-1})"},
        {"recording.stop", to_json(RecordingStopResult{"m", "/r/m.wav", 2.5}),
         R"({"audio_path":"/r/m.wav","duration_s":2.5,"meeting_id":"m"})"},
        {"segment without speaker and confidence", to_json(bare), R"({"end_ms":1500,"start_ms":0,"text":"hi"})"},
        {"segment with everything, confidence widened", to_json(full),
         R"({"confidence":0.10000000149011612,"end_ms":20,"speaker_id":"source:microphone","speaker_label":"You",)"
         R"("start_ms":10,"text":"hi"})"},
        {"segment with broken UTF-8 from the recogniser",
         to_json(TranscriptSegmentDto{"a\xE2\x82", 0, 0, std::nullopt, std::nullopt, std::nullopt}),
         "{\"end_ms\":0,\"start_ms\":0,\"text\":\"a\xEF\xBF\xBD\"}"},
        {"summary without workspace and duration", to_json(summary),
         R"({"created_at_utc_ms":1700000000000,"id":"rec_1_0001","title":"Weekly"})"},
        {"detail", to_json(MeetingDetail{{"m", "T", 1, "w", 3.0}, {bare}, ""}),
         R"({"audio_path":"","meeting":{"created_at_utc_ms":1,"duration_s":3.0,"id":"m","title":"T","workspace_id":"w"},)"
         R"("transcript":[{"end_ms":1500,"start_ms":0,"text":"hi"}]})"},
        {"recording.state, paused only", to_json(RecordingStatePayload{std::nullopt, RecordingState::Paused, std::nullopt}),
         R"({"state":"paused"})"},
        {"recording.state, full", to_json(RecordingStatePayload{"r", RecordingState::Recording, 7}),
         R"({"recording_id":"r","started_at_utc_ms":7,"state":"recording"})"},
        {"meeting.completed, audio_path first", to_json(MeetingCompletedPayload{"m", "/a.wav", 3, 1.25}),
         R"({"audio_path":"/a.wav","duration_s":1.25,"meeting_id":"m","transcript_count":3})"},
        {"meeting.completed, duration not finite",
         to_json(MeetingCompletedPayload{"m", "", 0, std::numeric_limits<double>::quiet_NaN()}),
         R"({"audio_path":"","duration_s":null,"meeting_id":"m","transcript_count":0})"},
        {"whole-meeting segment event, flat", to_json(TranscriptSegmentPayload{"m", full}),
         R"({"confidence":0.10000000149011612,"end_ms":20,"meeting_id":"m","speaker_id":"source:microphone",)"
         R"("speaker_label":"You","start_ms":10,"text":"hi"})"},
        {"live segment event, nested", live_segment_payload("m", bare),
         R"({"meeting_id":"m","segment":{"end_ms":1500,"start_ms":0,"text":"hi"}})"},
    };
    // Compares text, not parsed values, because parsing would hide differences in key order and
    // number format.
    for (const auto &c : cases) EXPECT_EQ(quorix::json::dump(c.value), c.bytes) << c.name;
}

}  // namespace
}  // namespace veska::protocol
