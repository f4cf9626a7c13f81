// The body of a filing request: the meeting's id, title, start and end, and every transcript segment, as one
// compact JSON object with the keys of every object in ascending byte order.
//
// Times are RFC 3339 in UTC, written with "+00:00" and with ".mmm" only when the milliseconds are not zero.
// Millisecond counts are split by floor division, so an instant before 1970 still has a millisecond part of
// 0 to 999. The calendar covers the years 0000 to 9999 (what the four-digit year of RFC 3339 can write): a
// start outside it fails the payload, an end outside it is sent as null.
//
// Confidence is the engine's number narrowed to single precision and widened back; it is written as the
// shortest decimal text that reads back as that double (0.9 from the engine goes out as 0.8999999761581421).
// nlohmann-json's own number writer does not always find the shortest text, so the body is written here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "recorder_filing/engine_meeting.h"

namespace quorix::recorder_filing {

// "1970-01-01T00:00:00.123+00:00"; none outside the years 0000 to 9999.
std::optional<std::string> rfc3339_from_unix_ms(std::int64_t ms);

// The end of a meeting: start plus the duration in whole milliseconds (negative counted as 0, halves rounded
// away from zero); none without a duration, or when the end cannot be written.
std::optional<std::string> ended_at(std::int64_t started_ms, std::optional<double> duration_s);

// The payload, or "The recording start time is invalid".
Result<nlohmann::json> filing_payload(const EngineMeetingDetail &detail);

// The payload as the request's body: compact, keys in byte order, numbers in their shortest form, non-finite
// numbers as null.
std::string payload_body(const nlohmann::json &payload);

}  // namespace quorix::recorder_filing
