/*
 * Builds the request's JSON tree from a meeting and writes it as text. filing_payload forms the
 * tree, and both of its times pass through rfc3339_from_unix_ms, where the calendar range is
 * enforced. payload_body then walks the tree recursively, formatting floats itself and leaving
 * strings, integers and other scalars to json::dump. The key order comes from nlohmann::json,
 * whose objects are kept sorted.
 */
#include "recorder_filing/filing_payload.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <date/date.h>

#include "json/writer.h"
#include "recorder_filing/messages.h"

namespace quorix::recorder_filing {

namespace {

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr std::int64_t kFirstMs = -62'167'219'200'000;
// Exclusive: the last instant accepted is one millisecond earlier, 9999-12-31T23:59:59.999.
constexpr std::int64_t kPastLastMs = 253'402'300'800'000;

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ. For -1 and 1000 the quotient 0 becomes -1, which leaves 999 milliseconds;
// -2000 divides evenly and stays -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

nlohmann::json text_or_null(const std::optional<std::string> &text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json confidence_value(std::optional<float> confidence) {
    if (!confidence || !std::isfinite(*confidence)) return nullptr;
    return json::widen(*confidence);
}

// Containers are walked here rather than dumped whole, because a float at any depth has to reach
// the number_float case.
void write(std::string &out, const nlohmann::json &value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object: {
            out += '{';
            bool first = true;
            for (const auto &[key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                out += json::dump(nlohmann::json(key));
                out += ':';
                write(out, member);
            }
            out += '}';
            return;
        }
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto &item : value) {
                if (!first) out += ',';
                first = false;
                write(out, item);
            }
            out += ']';
            return;
        }
        case Type::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                out += "null";
                return;
            }
            // The shortest form of a double takes at most 24 characters, so the conversion cannot
            // run out of room. A whole number comes out without a fraction: 1.0 is written as 1.
            char buffer[32];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
            out.append(buffer, written.ptr);
            return;
        }
        default: out += json::dump(value); return;
    }
}

}  // namespace

// For ms = -1 the steps give seconds -1, millis 999, days -1 and second_of_day 86399, hence
// 1969-12-31T23:59:59.999+00:00.
std::optional<std::string> rfc3339_from_unix_ms(std::int64_t ms) {
    if (ms < kFirstMs || ms >= kPastLastMs) return std::nullopt;
    const std::int64_t seconds = floor_div(ms, 1000);
    const int millis = static_cast<int>(ms - seconds * 1000);
    const std::int64_t days = floor_div(seconds, 86'400);
    const int second_of_day = static_cast<int>(seconds - days * 86'400);
    const date::year_month_day ymd{date::sys_days{date::days{days}}};

    char buffer[40];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                               static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                               second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    std::string text(buffer, static_cast<std::size_t>(length));
    if (millis != 0) {
        length = std::snprintf(buffer, sizeof buffer, ".%03d", millis);
        text.append(buffer, static_cast<std::size_t>(length));
    }
    text += "+00:00";
    return text;
}

std::optional<std::string> ended_at(std::int64_t started_ms, std::optional<double> duration_s) {
    if (!duration_s) return std::nullopt;
    // A NaN is not below 0, so it passes through here and is caught by the range test further
    // down.
    const double seconds = *duration_s < 0 ? 0.0 : *duration_s;
    const double millis = std::round(seconds * 1000.0);  // halves away from zero
    // Any count past the whole calendar (an infinite one included) ends outside it; the comparison is also
    // false for a NaN.
    if (!(millis <= static_cast<double>(kPastLastMs - kFirstMs))) return std::nullopt;
    // The range test keeps the cast within 64 bits. The sum fits as well when the start lies in
    // the calendar, which filing_payload has established before it calls this. A start of 1000 and
    // a duration of 1.5 s give 2500, written as 1970-01-01T00:00:02.500+00:00.
    return rfc3339_from_unix_ms(started_ms + static_cast<std::int64_t>(millis));
}

Result<nlohmann::json> filing_payload(const EngineMeetingDetail &detail) {
    const EngineMeeting &meeting = detail.meeting;
    auto started = rfc3339_from_unix_ms(meeting.created_at_utc_ms);
    if (!started) return fail(std::string(messages::kInvalidStartTime));

    // Made an array explicitly, since a default json value is null and an empty transcript would
    // then be written as null instead of [].
    nlohmann::json segments = nlohmann::json::array();
    for (const auto &segment : detail.transcript) {
        segments.push_back({
            {"confidence", confidence_value(segment.confidence)},
            {"endMs", segment.end_ms},
            {"speakerId", text_or_null(segment.speaker_id)},
            {"speakerLabel", text_or_null(segment.speaker_label)},
            {"startMs", segment.start_ms},
            {"text", segment.text},
        });
    }
    return nlohmann::json{
        {"meeting",
         {
             {"endedAt", text_or_null(ended_at(meeting.created_at_utc_ms, meeting.duration_s))},
             {"id", meeting.id},
             {"source", "qelm"},
             {"startedAt", *started},
             {"title", meeting.title},
         }},
        {"mode", "commit"},
        {"segments", std::move(segments)},
    };
}

std::string payload_body(const nlohmann::json &payload) {
    std::string out;
    write(out, payload);
    return out;
}

}  // namespace quorix::recorder_filing
