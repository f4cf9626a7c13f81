// The rules of filing that need no peer: the payload's times, numbers and byte form, reading the engine's
// meeting, the endpoint drawn from a saved API address, and which profiles may take a transcript.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "profiles/profiles.h"
#include "recorder_filing/engine_meeting.h"
#include "recorder_filing/filing_endpoint.h"
#include "recorder_filing/filing_payload.h"
#include "recorder_filing/filing_target.h"
#include "recorder_filing/messages.h"

using namespace quorix;
using namespace quorix::recorder_filing;

namespace {

// Builds a minimal meeting whose start and duration are the two inputs under test. The designated
// initialisers have to follow the order in which the struct declares its fields.
EngineMeetingDetail meeting_at(std::int64_t created_at_utc_ms, std::optional<double> duration_s) {
    EngineMeetingDetail detail;
    detail.meeting = {.id = "m-1",
                      .title = "Budget",
                      .created_at_utc_ms = created_at_utc_ms,
                      .workspace_id = std::nullopt,
                      .duration_s = duration_s};
    // One segment keeps the transcript from being empty, and its unset optional fields leave the
    // times as the part that varies between rows.
    detail.transcript.push_back({.text = "hi",
                                 .start_ms = 0,
                                 .end_ms = 10,
                                 .speaker_id = std::nullopt,
                                 .speaker_label = std::nullopt,
                                 .confidence = std::nullopt});
    return detail;
}

// The end is the start plus the duration rounded to whole milliseconds, and the fraction is left
// out when it is zero. For example 1'700'000'000'123 ms plus 1.5 s is 1'700'000'001'623 ms,
// written as 22:13:21.623.
TEST(FilingPayload, WritesStartAndEndAsUtcRfc3339) {
    struct Case {
        std::int64_t start_ms;
        std::optional<double> duration_s;
        const char *started;
        const char *ended;  // nullptr: null
    };
    // A duration of -3 s does not move the end before the start. 0.0025 s is 2.5 ms and rounds up
    // to 3, while 0.0004 s is 0.4 ms and rounds down to 0. An end that leaves the calendar becomes
    // null and the payload still succeeds: 253'402'300'799'000 plus 1'000 ms would be the first
    // instant of the year 10000.
    const Case cases[] = {
        {1'700'000'000'000, std::nullopt, "2023-11-14T22:13:20+00:00", nullptr},
        {1'700'000'000'123, 1.5, "2023-11-14T22:13:20.123+00:00", "2023-11-14T22:13:21.623+00:00"},
        {1'700'000'000'000, -3.0, "2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20+00:00"},
        {1'700'000'000'000, 0.0025, "2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20.003+00:00"},
        {1'700'000'000'000, 0.0004, "2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20+00:00"},
        // Before 1970 the millisecond part is still 0-999, counted from the earlier second.
        {-1, 0.0, "1969-12-31T23:59:59.999+00:00", "1969-12-31T23:59:59.999+00:00"},
        {-86'400'000 - 1'500, std::nullopt, "1969-12-30T23:59:58.500+00:00", nullptr},
        // The ends of the calendar a four-digit year can write.
        {-62'167'219'200'000, std::nullopt, "0000-01-01T00:00:00+00:00", nullptr},
        {253'402'300'799'999, 0.0, "9999-12-31T23:59:59.999+00:00", "9999-12-31T23:59:59.999+00:00"},
        {253'402'300'799'000, 1.0, "9999-12-31T23:59:59+00:00", nullptr},
        // Durations past the calendar, or past any count of milliseconds.
        {1'700'000'000'000, 1e12, "2023-11-14T22:13:20+00:00", nullptr},
        {1'700'000'000'000, 1e300, "2023-11-14T22:13:20+00:00", nullptr},
    };
    for (const auto &c : cases) {
        auto payload = filing_payload(meeting_at(c.start_ms, c.duration_s));
        ASSERT_TRUE(payload) << c.start_ms << ": " << payload.error();
        const auto &meeting = (*payload)["meeting"];
        EXPECT_EQ(meeting["startedAt"], c.started) << c.start_ms;
        // Rows with an expected end also carry a duration, which is what allows the failure
        // message to dereference it.
        if (c.ended)
            EXPECT_EQ(meeting["endedAt"], c.ended) << c.start_ms << " + " << *c.duration_s;
        else
            EXPECT_TRUE(meeting["endedAt"].is_null()) << c.start_ms << " " << meeting["endedAt"];
    }
}

// An end outside the calendar is written as null, but a start outside it fails the whole payload.
TEST(FilingPayload, RefusesAStartOutsideTheCalendar) {
    // The first two values lie one millisecond past the last and first instants accepted above.
    // With the two integer extremes, adding the one-second duration to INT64_MAX before checking
    // the start would overflow a signed integer.
    for (std::int64_t start :
         {std::int64_t{253'402'300'800'000}, std::int64_t{-62'167'219'200'001}, INT64_MIN, INT64_MAX}) {
        auto payload = filing_payload(meeting_at(start, 1.0));
        ASSERT_FALSE(payload) << start;
        EXPECT_EQ(payload.error(), messages::kInvalidStartTime);
    }
}

TEST(FilingPayload, BodyIsCompactWithSortedKeysNullsAndShortestNumbers) {
    // The input goes through the reader, the payload builder and the writer in turn. The keys
    // "extra", "audio_path" and "workspace_id" are absent from the expected body, the integer
    // duration 2 is accepted as a number of seconds, and a missing speaker field comes out as null
    // just like an explicit one.
    auto detail = read_meeting_detail(nlohmann::json::parse(R"({
        "meeting": {"id": "m-1", "title": "Q3 \"plan\" – ok", "created_at_utc_ms": 1700000000123,
                    "workspace_id": "private:desktop-recorder", "duration_s": 2, "extra": true},
        "transcript": [
            {"text": "Hello", "start_ms": 0, "end_ms": 1200, "speaker_id": "s1", "speaker_label": "Ana",
             "confidence": 0.9},
            {"text": "there", "start_ms": 1200, "end_ms": 2000, "speaker_id": null, "confidence": null},
            {"text": "tiny", "start_ms": 2000, "end_ms": 2100, "confidence": 0.000488697667606175},
            {"text": "huge", "start_ms": 2100, "end_ms": 2200, "confidence": 1e39}
        ],
        "audio_path": "/tmp/x.wav"})"));
    ASSERT_TRUE(detail) << detail.error();
    // The end is 20.123 s plus 2 s, so 22.123. Quotes in the title are escaped while the dash
    // stays as plain UTF-8. JSON has no infinity, so the confidence that overflows single
    // precision is written as null.
    auto payload = filing_payload(*detail);
    ASSERT_TRUE(payload) << payload.error();
    // 0.9 narrowed to single precision is 0.89999997615814208984375; 1e39 narrows to infinity. The third value
    // is one whose shortest text nlohmann-json's writer misses by a digit.
    EXPECT_EQ(
        payload_body(*payload),
        R"({"meeting":{"endedAt":"2023-11-14T22:13:22.123+00:00","id":"m-1","source":"qelm",)"
        R"("startedAt":"2023-11-14T22:13:20.123+00:00","title":"Q3 \"plan\" – ok"},"mode":"commit",)"
        R"("segments":[{"confidence":0.8999999761581421,"endMs":1200,"speakerId":"s1","speakerLabel":"Ana",)"
        R"("startMs":0,"text":"Hello"},)"
        R"({"confidence":null,"endMs":2000,"speakerId":null,"speakerLabel":null,"startMs":1200,"text":"there"},)"
        R"({"confidence":0.000488697667606175,"endMs":2100,"speakerId":null,"speakerLabel":null,"startMs":2000,)"
        R"("text":"tiny"},)"
        R"({"confidence":null,"endMs":2200,"speakerId":null,"speakerLabel":null,"startMs":2100,"text":"huge"}]})");
}

// The struct named in the text tells which level was at fault: the whole detail, its meeting or
// one transcript segment.
TEST(EngineMeetingDetail, NamesTheRecordAndFieldOfAFault) {
    struct Case {
        const char *result;
        const char *error_start;
    };
    // Numbers are not coerced: 1.5 is refused for a 64-bit integer field and the string "2" for a
    // duration.
    const Case cases[] = {
        {R"([])", "invalid type: a list, expected struct EngineMeetingDetail"},
        {R"({"meeting": {"id": "m", "title": "t", "created_at_utc_ms": 1}})", "missing field `transcript`"},
        {R"({"meeting": 3, "transcript": []})", "invalid type: integer `3`, expected struct EngineMeeting"},
        {R"({"meeting": {"id": "m", "title": "t", "created_at_utc_ms": 1.5}, "transcript": []})",
         "invalid type: a floating-point number, expected a 64-bit integer"},
        {R"({"meeting": {"id": "m", "title": "t", "created_at_utc_ms": 1, "duration_s": "2"}, "transcript": []})",
         "invalid type: a string, expected a number"},
        {R"({"meeting": {"id": "m", "title": "t", "created_at_utc_ms": 1}, "transcript": [{"text": "x", "start_ms": 0}]})",
         "missing field `end_ms`"},
        {R"({"meeting": {"id": "m", "title": "t", "created_at_utc_ms": 1}, "transcript": ["x"]})",
         "invalid type: a string, expected struct EngineTranscriptSegment"},
    };
    for (const auto &c : cases) {
        auto detail = read_meeting_detail(nlohmann::json::parse(c.result));
        ASSERT_FALSE(detail) << c.result;
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test. The position that follows the prefix is checked just by its opening words.
        EXPECT_EQ(detail.error().rfind(c.error_start, 0), 0u) << detail.error();
        EXPECT_NE(detail.error().find(" at line "), std::string::npos) << detail.error();
    }
}

// Path, query and fragment of the saved address are replaced by the fixed filing path. The scheme
// and host come out in lower case and the default port 443 is dropped, while 8443 is kept.
TEST(FilingEndpoint, KeepsSchemeHostAndPortOfASecureAddressOnly) {
    struct Case {
        const char *api_base;
        const char *endpoint;  // nullptr: refused with `error`
        const char *error;
    };
    // Owns the text behind the c_str() pointers in the rows, so it has to be declared before them
    // and outlive them.
    const std::string insecure(messages::kInsecureApiAddress);
    // User information is refused even when the user name is empty and just a password is given.
    // Any scheme other than https counts as insecure, wss included, whereas text that does not
    // parse gets the parser's own complaint.
    const Case cases[] = {
        {"https://api.quorix.example", "https://api.quorix.example/api/v1/veska/meetings", nullptr},
        {"https://127.0.0.1:8443/base/path?q=1#frag", "https://127.0.0.1:8443/api/v1/veska/meetings", nullptr},
        {"HTTPS://API.Quorix.Example:443/", "https://api.quorix.example/api/v1/veska/meetings", nullptr},
        {"http://api.quorix.example", nullptr, insecure.c_str()},
        {"wss://api.quorix.example", nullptr, insecure.c_str()},
        {"https://user@api.quorix.example", nullptr, insecure.c_str()},
        {"https://:secret@api.quorix.example", nullptr, insecure.c_str()},
        {"mailto:team@quorix.example", nullptr, insecure.c_str()},
        {"not a url", nullptr, "The workspace API address is invalid: "},
        {"https://", nullptr, "The workspace API address is invalid: "},
    };
    for (const auto &c : cases) {
        auto endpoint = filing_endpoint(c.api_base);
        if (c.endpoint) {
            ASSERT_TRUE(endpoint) << c.api_base << ": " << endpoint.error();
            EXPECT_EQ(*endpoint, c.endpoint);
        } else {
            ASSERT_FALSE(endpoint) << c.api_base << " gave " << *endpoint;
            // This compares contents, not pointers, because one side is a std::string. It is
            // reached just for refused rows, since error is null in the others and must not be
            // compared with a string.
            if (c.error == insecure) {
                EXPECT_EQ(endpoint.error(), insecure) << c.api_base;
            } else {  // the parser's description follows
                EXPECT_EQ(endpoint.error().rfind(c.error, 0), 0u) << c.api_base << ": " << endpoint.error();
                EXPECT_GT(endpoint.error().size(), std::string(c.error).size()) << c.api_base;
            }
        }
    }
}

// Expiry and scopes are left for the caller to set, as they decide whether the profile may file.
profiles::DesktopProfile acme_profile() {
    profiles::DesktopProfile profile;
    profile.id = "acme-1";
    profile.workspace_id = "ws-1";
    profile.workspace_slug = "acme";
    profile.workspace_label = "Acme";
    profile.vertical = "retail";
    return profile;
}

// The same profile is judged twice: target_from_profile gives the short reason shown with a
// target, and require_filing_profile gives the full sentence that stops a filing. Both take the
// current instant as an argument, so the outcome does not depend on the clock.
TEST(FilingTarget, CurrentScopedProfilesCanFileAndOthersSayWhy) {
    const profiles::Instant at = *profiles::parse_rfc3339("2030-06-01T00:00:00Z");
    struct Case {
        const char *expires_at;
        std::vector<std::string> scopes;
        const char *reason;        // nullptr: can file
        const char *precondition;  // nullptr: may file
    };
    const std::string expiry_invalid = "The saved Quorix credential expiry is invalid";
    // A credential is expired from its expiry instant on: 00:00:01 is still good at 00:00:00, but
    // 00:00:00 is not. Expiry is judged before scopes, as the 2020 row lacks both and is told to
    // refresh. The scope must match exactly, including case and trailing space. An unreadable
    // expiry shares the short reason of an expired one but has its own precondition text.
    const Case cases[] = {
        {"2030-06-01T00:00:01Z", {"workspace:read", "meetings:write"}, nullptr, nullptr},
        {"2030-06-01T00:00:00Z",
         {"meetings:write"},
         "Reconnect to refresh access",
         "Reconnect this workspace before filing a transcript"},
        {"2020-01-01T00:00:00Z",
         {},
         "Reconnect to refresh access",
         "Reconnect this workspace before filing a transcript"},
        {"2031-01-01T00:00:00Z",
         {"Meetings:write"},
         "Reconnect to approve transcript filing",
         "Reconnect this workspace to approve transcript filing"},
        {"2031-01-01T00:00:00Z",
         {"meetings:write "},
         "Reconnect to approve transcript filing",
         "Reconnect this workspace to approve transcript filing"},
        {"next year", {"meetings:write"}, "Reconnect to refresh access", expiry_invalid.c_str()},
    };
    for (const auto &c : cases) {
        profiles::DesktopProfile profile = acme_profile();
        profile.scopes = c.scopes;
        profile.expires_at = c.expires_at;
        const auto target = target_from_profile(profile, at);
        EXPECT_EQ(target.can_file, c.reason == nullptr) << c.expires_at;
        EXPECT_EQ(target.unavailable_reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt)
            << c.expires_at;
        const auto allowed = require_filing_profile(profile, at);
        EXPECT_EQ(allowed.ok(), c.precondition == nullptr) << c.expires_at;
        // The error may be read just when there is one; a wrongly allowed profile has already
        // failed the check above.
        if (c.precondition && !allowed) {
            EXPECT_EQ(allowed.error(), c.precondition) << c.expires_at;
        }
    }

    // The profile has neither a valid expiry nor a scope, so the expiry reason is the one written.
    // Comparing the dumped text also fixes the key order, which is not alphabetical here.
    profiles::DesktopProfile profile = acme_profile();
    profile.expires_at = "2020-01-01T00:00:00Z";
    EXPECT_EQ(to_json(target_from_profile(profile, at)).dump(),
              R"({"profileId":"acme-1","workspaceId":"ws-1","workspaceLabel":"Acme","workspaceSlug":"acme",)"
              R"("vertical":"retail","canFile":false,"unavailableReason":"Reconnect to refresh access"})");
    // With both conditions met the reason compares equal to JSON null.
    profile.expires_at = "2031-01-01T00:00:00Z";
    profile.scopes = {"meetings:write"};
    EXPECT_EQ(to_json(target_from_profile(profile, at))["unavailableReason"], nullptr);
}

}  // namespace
