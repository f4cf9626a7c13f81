// The browser link's messages: what the reader takes and refuses, the schema version test on the parsed
// object, and the writer's bytes.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "browser_link/messages.h"
#include "json/strict_reader.h"

using namespace quorix;
using namespace quorix::browser_link;

namespace {

// Checks the messages in both directions: JSON text is parsed and handed to the reader, which
// gives a typed message or nothing, and typed messages are written and compared byte by byte. Text
// that isn't JSON fails the test here, so an empty result in the table means that the reader
// refused well-formed input. The reader accepts other schema versions; whether the version is the
// current one is a separate test on the parsed object.
std::optional<ExtensionMessage> read(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << "not JSON: " << text;
    if (!parsed) return std::nullopt;
    return read_extension_message(*parsed);
}

// The message that the shared JSON fields below describe. Speaker key and local flag keep their
// defaults, which is also what a missing flag and a null or missing key must read as.
CaptionTurn turn(std::int64_t start = 1700000000000) {
    CaptionTurn t;
    t.schema_version = 1;
    t.meeting_code = "abc-defg-hij";
    t.turn_id = "t1";
    t.speaker_name = "Ana";
    t.start_utc_ms = start;
    t.end_utc_ms = 1700000001000;
    return t;
}

TEST(ReadExtensionMessage, TakesEachVariantAndRefusesWhatDoesNotFit) {
    // Holds neither braces nor the start time, so that each case can add its own start; a case
    // that uses it supplies the commas around it.
    const std::string base =
        R"("meeting_code":"abc-defg-hij","turn_id":"t1","speaker_name":"Ana","end_utc_ms":1700000001000)";
    CaptionTurn with_key = turn();
    with_key.speaker_key = "k";
    with_key.is_local_user = true;
    // An empty id is taken, while a missing one is refused: the reader asks for the field, not for
    // content.
    CaptionTurn empty_id = turn();
    empty_id.turn_id = "";
    // The parse health is kept as the text that came, so an empty string is taken as well.
    MeetingDetected detected{1, "abc", true, "degraded"};
    struct Case {
        const char *name;
        std::string text;
        std::optional<ExtensionMessage> expected;  // none: the read fails
    };
    // Tags must match exactly, and numbers must be written as integers that fit. 4294967296 is
    // 2^32, one more than 32 bits hold, and 9223372036854775808 is 2^63, one above the largest
    // signed 64-bit value, while the lowest one, -2^63, still reads. 1.0 is refused although it
    // equals 1. Of a repeated key only the last value counts: "x" then 1 reads, 1 then "x" fails.
    // Keys that the variant doesn't have are skipped, whatever their type.
    const Case cases[] = {
        {"pong", R"({"type":"pong","schema_version":1})", Pong{1}},
        {"tag in capitals", R"({"type":"Pong","schema_version":1})", std::nullopt},
        {"tag with a hyphen", R"({"type":"caption-turn","schema_version":1})", std::nullopt},
        {"no type", R"({"schema_version":1})", std::nullopt},
        {"numeric type", R"({"type":7,"schema_version":1})", std::nullopt},
        {"null type", R"({"type":null,"schema_version":1})", std::nullopt},
        {"not an object", R"(["pong"])", std::nullopt},
        {"hello", R"({"type":"hello","schema_version":1,"pairing_token":"tok"})", Hello{1, "tok"}},
        {"hello of schema 2 reads", R"({"type":"hello","schema_version":2,"pairing_token":"t"})", Hello{2, "t"}},
        {"schema beyond 32 bits", R"({"type":"hello","schema_version":4294967296,"pairing_token":"t"})",
         std::nullopt},
        {"negative schema", R"({"type":"pong","schema_version":-1})", std::nullopt},
        {"schema as a fraction", R"({"type":"pong","schema_version":1.0})", std::nullopt},
        {"hello without token", R"({"type":"hello","schema_version":1})", std::nullopt},
        {"numeric token", R"({"type":"hello","schema_version":1,"pairing_token":5})", std::nullopt},
        {"turn with an extra text key", R"({"type":"caption_turn","schema_version":1,"text":"hi",)" + base +
                                            R"(,"start_utc_ms":1700000000000})",
         turn()},
        {"turn with null key and no local flag",
         R"({"type":"caption_turn","schema_version":1,"speaker_key":null,)" + base + R"(,"start_utc_ms":1700000000000})",
         turn()},
        {"turn with key and local flag", R"({"type":"caption_turn","schema_version":1,"speaker_key":"k",)" + base +
                                             R"(,"is_local_user":true,"start_utc_ms":1700000000000})",
         with_key},
        {"start with a fraction", R"({"type":"caption_turn","schema_version":1,)" + base +
                                      R"(,"start_utc_ms":1700000000000.0})",
         std::nullopt},
        {"start with an exponent", R"({"type":"caption_turn","schema_version":1,)" + base + R"(,"start_utc_ms":1.7e12})",
         std::nullopt},
        {"negative start", R"({"type":"caption_turn","schema_version":1,)" + base + R"(,"start_utc_ms":-5})", turn(-5)},
        {"start at the low end", R"({"type":"caption_turn","schema_version":1,)" + base +
                                     R"(,"start_utc_ms":-9223372036854775808})",
         turn(INT64_MIN)},
        {"start beyond 64 bits", R"({"type":"caption_turn","schema_version":1,)" + base +
                                     R"(,"start_utc_ms":9223372036854775808})",
         std::nullopt},
        {"turn without id",
         R"({"type":"caption_turn","schema_version":1,"meeting_code":"abc-defg-hij","speaker_name":"Ana","start_utc_ms":1700000000000,"end_utc_ms":1700000001000})",
         std::nullopt},
        {"turn with an empty id",
         R"({"type":"caption_turn","schema_version":1,"meeting_code":"abc-defg-hij","turn_id":"","speaker_name":"Ana","start_utc_ms":1700000000000,"end_utc_ms":1700000001000})",
         empty_id},
        {"turn with a null required field", R"({"type":"caption_turn","schema_version":1,)" + base +
                                                R"(,"start_utc_ms":null})",
         std::nullopt},
        {"caption state with nothing", R"({"type":"caption_state","schema_version":1})", CaptionState{1, {}, {}}},
        {"caption state with both", R"({"type":"caption_state","schema_version":1,"captions_enabled":false,"parse_health":""})",
         CaptionState{1, false, ""}},
        {"meeting detected",
         R"({"type":"meeting_detected","schema_version":1,"meeting_code":"abc","captions_enabled":true,"parse_health":"degraded"})",
         detected},
        {"captions flag as text", R"({"type":"meeting_detected","schema_version":1,"meeting_code":"abc","captions_enabled":"true"})",
         std::nullopt},
        {"meeting ended", R"({"type":"meeting_ended","schema_version":1,"meeting_code":"abc"})", MeetingEnded{1, "abc"}},
        {"meeting ended with null code", R"({"type":"meeting_ended","schema_version":1,"meeting_code":null})",
         std::nullopt},
        {"another variant's key is skipped", R"({"type":"pong","schema_version":1,"pairing_token":5})", Pong{1}},
        {"a repeated key keeps its last value", R"({"type":"pong","schema_version":"x","schema_version":1})", Pong{1}},
        {"the last value of a repeated key counts", R"({"type":"pong","schema_version":1,"schema_version":"x"})",
         std::nullopt},
        {"a repeated type keeps its last value", R"({"type":"hello","type":"pong","schema_version":1})", Pong{1}},
    };
    for (const auto &c : cases) {
        // Two empty results compare equal, so refusals and messages go through the same check.
        auto got = read(c.text);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SchemaVersion, OnlyTheInteger1Counts) {
    // The value has to be an integer in the text as well, so 1.0 and "1" don't count. A missing
    // key or a value that isn't an object gives false and not an error, and a repeated key counts
    // with its last value here too.
    const std::pair<const char *, bool> cases[] = {
        {R"({"schema_version":1})", true},
        {R"({"schema_version":1.0})", false},
        {R"({"schema_version":"1"})", false},
        {R"({"schema_version":2})", false},
        {R"({})", false},
        {R"({"schema_version":2,"schema_version":1})", true},
        {R"([1])", false},
    };
    // The parse result is used without a check, so each text in the table must be valid JSON.
    for (const auto &[text, expected] : cases) EXPECT_EQ(has_current_schema_version(*json::parse(text)), expected) << text;
}

// Whole strings are compared, so a changed key order or an added blank fails even where the JSON
// would mean the same.
TEST(WriteAppMessage, WritesKeysInOrderWithoutSpaces) {
    struct Case {
        const char *name;
        AppMessage message;
        std::string expected;
    };
    const Case cases[] = {
        {"welcome without a recording", Welcome{},
         R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":null})"},
        {"welcome during a recording", Welcome{RecordingSnapshot{"rec-1", 1700000000123}},
         R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":{"recording_id":"rec-1","state":"started","started_at_utc_ms":1700000000123}})"},
        {"recording state", RecordingState{"stopped", "rec-1", -42},
         R"({"type":"recording_state","state":"stopped","recording_id":"rec-1","started_at_utc_ms":-42})"},
        {"error", Error{"Invalid pairing token or schema version"},
         R"({"type":"error","message":"Invalid pairing token or schema version"})"},
        {"escapes", Error{"say \"hi\"\nback\\slash\ttab\b\f\r\x01\x1f / caf\xc3\xa9 \x7f"},
         "{\"type\":\"error\",\"message\":\"say \\\"hi\\\"\\nback\\\\slash\\ttab\\b\\f\\r\\u0001\\u001f / caf\xc3\xa9 \x7f\"}"},
    };
    for (const auto &c : cases) EXPECT_EQ(write_app_message(c.message), c.expected) << c.name;
}

}  // namespace
