// RFC 3339 date-times, read to the nanosecond with their offset.
//
// The grammar is the RFC's own, strictly: four-digit year, two-digit month, day, hour, minute and second,
// "T" between date and time, an optional fraction of one or more digits (digits past the ninth are dropped),
// and an offset that is "Z" or a signed hh:mm. A date-time without an offset names no instant and is refused.
// Calendar checks and the arithmetic to an instant come from Howard Hinnant's date library.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorix::profiles {

// An instant to the nanosecond over every year RFC 3339 can write (0000 to 9999). A single 64-bit count of
// nanoseconds would only reach the years 1678 to 2262 and silently wrap beyond them.
struct Instant {
    std::chrono::sys_seconds seconds{};  // whole seconds since 1970-01-01T00:00:00Z, rounded down
    std::int32_t nanoseconds = 0;        // 0 to 999,999,999 past them

    friend auto operator<=>(const Instant &, const Instant &) = default;
};

Instant instant_of(std::chrono::system_clock::time_point time);

// The present instant of the system clock.
inline Instant now() { return instant_of(std::chrono::system_clock::now()); }

std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace quorix::profiles
