/*
 * Checks how the params of each request method turn from parsed JSON into typed records. Strict
 * decoders return an optional that is empty when a required member is missing, mistyped, out of
 * range or repeated, and one table covers them through a common function pointer. The remaining
 * tests look at the decoded values: extremes, defaults for absent members, and the meeting list
 * decoder, which returns a plain record and falls back to an empty one where the others refuse.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "json/strict_reader.h"
#include "protocol/params.h"

namespace veska::protocol {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Bad test text is
// reported here, and the caller carries on with a default-constructed Value.
quorix::json::Value json(const std::string &text) {
    auto value = quorix::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : quorix::json::Value{};
}

// The decoders return optionals of different types. Taking the decoder as a template argument
// makes each instantiation a plain function returning bool, so all of them fit the one pointer
// type in the table.
template <auto Decode>
bool readable(const quorix::json::Value &params) {
    return Decode(params).has_value();
}

// Number checks go by the JSON type as well as the value: chunk_seconds 2.0 is refused although it
// is whole. The started_at case 9223372036854775808 is 2^63, one above the largest signed 64-bit
// value. Null counts as absent for an optional member such as language, but not for id or
// is_local_user.
TEST(ParamsDecoding, WhichRecordsAreReadable) {
    struct Case {
        const char *name;
        bool (*readable)(const quorix::json::Value &);
        const char *params;
        bool ok;
    };
    const Case cases[] = {
        {"hello", readable<decode_hello_params>, R"({"client":"c","version":"1"})", true},
        {"hello without version", readable<decode_hello_params>, R"({"client":"c"})", false},
        {"hello with a numeric client", readable<decode_hello_params>, R"({"client":1,"version":"1"})", false},
        {"hello with client twice", readable<decode_hello_params>, R"({"client":"a","client":"b","version":"1"})", false},
        {"hello with params null", readable<decode_hello_params>, "null", false},
        {"hello as an array", readable<decode_hello_params>, R"(["c","1"])", false},
        {"model name", readable<decode_model_name_params>, R"({"name":"small"})", true},
        {"model under another key", readable<decode_model_name_params>, R"({"model":"small"})", false},
        {"recording.start, smallest", readable<decode_recording_start_params>, R"({"meeting_name":"m","workspace_id":"w"})", true},
        {"recording.start without workspace", readable<decode_recording_start_params>, R"({"meeting_name":"m"})", false},
        {"recording.start, chunk_seconds -1", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","chunk_seconds":-1})", false},
        {"recording.start, chunk_seconds 2.5", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","chunk_seconds":2.5})", false},
        {"recording.start, chunk_seconds 2.0", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","chunk_seconds":2.0})", false},
        {"recording.start, started_at as a fraction", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","started_at_utc_ms":1.5})", false},
        {"recording.start, started_at above i64", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","started_at_utc_ms":9223372036854775808})", false},
        {"recording.start, mic_device a number", readable<decode_recording_start_params>,
         R"({"meeting_name":"m","workspace_id":"w","mic_device":3})", false},
        {"meeting.get", readable<decode_meeting_get_params>, R"({"id":"m"})", true},
        {"meeting.get, id null", readable<decode_meeting_get_params>, R"({"id":null})", false},
        {"set_workspace without workspace", readable<decode_meeting_set_workspace_params>, R"({"id":"m"})", false},
        {"set_workspace", readable<decode_meeting_set_workspace_params>, R"({"id":"m","workspace_id":"w"})", true},
        {"transcribe, language null", readable<decode_transcribe_params>, R"({"id":"m","language":null})", true},
        {"transcribe, language a number", readable<decode_transcribe_params>, R"({"id":"m","language":5})", false},
        {"caption.feed, no turns", readable<decode_caption_feed_params>, R"({})", false},
        {"caption.feed, turns not a list", readable<decode_caption_feed_params>, R"({"turns":{}})", false},
        {"caption.feed, empty list", readable<decode_caption_feed_params>, R"({"turns":[]})", true},
        {"caption.feed, is_local_user null", readable<decode_caption_feed_params>,
         R"({"turns":[{"speaker_name":"A","is_local_user":null,"start_utc_ms":1,"end_utc_ms":2}]})", false},
        {"caption.feed, start 1.5", readable<decode_caption_feed_params>,
         R"({"turns":[{"speaker_name":"A","start_utc_ms":1.5,"end_utc_ms":2}]})", false},
        {"caption.feed, one bad turn among good ones", readable<decode_caption_feed_params>,
         R"({"turns":[{"speaker_name":"A","start_utc_ms":1,"end_utc_ms":2},{"speaker_name":"B","end_utc_ms":2}]})", false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.readable(json(c.params)), c.ok) << c.name;
}

// Covers the edges of what is accepted: a start time before 1970, the largest unsigned 64-bit
// chunk_seconds (2^64 - 1), and an unknown member that is skipped. An empty device string stays
// distinct from an absent one.
TEST(ParamsDecoding, RecordingStartValues) {
    auto full = decode_recording_start_params(json(
        R"({"mic_device":null,"system_device":"","meeting_name":"Weekly","workspace_id":"w","started_at_utc_ms":-5,)"
        R"("chunk_seconds":18446744073709551615,"note":"ignored"})"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->mic_device) << "null reads as absent";
    EXPECT_EQ(full->system_device, "") << "present with any value";
    EXPECT_EQ(full->meeting_name, "Weekly");
    EXPECT_EQ(full->started_at_utc_ms, -5);
    EXPECT_EQ(full->chunk_seconds, 18446744073709551615ull);

    auto smallest = decode_recording_start_params(json(R"({"meeting_name":"m","workspace_id":"w"})"));
    ASSERT_TRUE(smallest);
    // Each operand is an optional tested for presence, not for its value, so a decoded 0 would
    // also make this fail.
    EXPECT_FALSE(smallest->mic_device || smallest->system_device || smallest->started_at_utc_ms ||
                 smallest->chunk_seconds);
}

// A null speaker_key and a missing is_local_user take their defaults, nullopt and false. The
// second turn sets both, and its unknown member x does not disturb the result.
TEST(ParamsDecoding, WireTurnDefaults) {
    auto feed = decode_caption_feed_params(json(R"({"turns":[)"
                                                R"({"speaker_name":"Ann","speaker_key":null,"start_utc_ms":-1,"end_utc_ms":2},)"
                                                R"({"speaker_name":"Bo","speaker_key":"k7","is_local_user":true,"start_utc_ms":3,"end_utc_ms":4,"x":[]}]})"));
    ASSERT_TRUE(feed);
    // Must stop the test on a wrong count, because the next lines index both turns.
    ASSERT_EQ(feed->turns.size(), 2u);
    EXPECT_EQ(feed->turns[0], (WireTurn{"Ann", std::nullopt, false, -1, 2}));
    EXPECT_EQ(feed->turns[1], (WireTurn{"Bo", "k7", true, 3, 4}));
}

// This decoder cannot signal failure, so one bad member discards the whole record: with limit "10"
// as a string, the valid workspace_id "w" is lost too. The value 4294967296 is 2^32, one above the
// 32-bit maximum. A limit of 0 is kept and is not the same as no limit.
TEST(ParamsDecoding, MeetingListFallsBackToAnEmptyRecord) {
    struct Case {
        const char *name;
        const char *params;
        std::optional<std::uint32_t> limit;
        std::optional<std::string> workspace_id;
    };
    const Case cases[] = {
        {"both given", R"({"limit":10,"workspace_id":"w"})", 10, "w"},
        {"limit 0", R"({"limit":0})", 0, std::nullopt},
        {"limit as a string", R"({"limit":"10","workspace_id":"w"})", std::nullopt, std::nullopt},
        {"limit above u32", R"({"limit":4294967296})", std::nullopt, std::nullopt},
        {"limit twice", R"({"limit":1,"limit":2})", std::nullopt, std::nullopt},
        {"params null", "null", std::nullopt, std::nullopt},
        {"params a list", "[10]", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        auto params = decode_meeting_list_params(json(c.params));
        EXPECT_EQ(params.limit, c.limit) << c.name;
        EXPECT_EQ(params.workspace_id, c.workspace_id) << c.name;
    }
}

}  // namespace
}  // namespace veska::protocol
