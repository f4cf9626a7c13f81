// The engine's UTC clock: milliseconds since the Unix epoch, on which recordings, meetings, caption turns and
// recording ids are timed.
//
// Its own module below the protocol and the server, because both read it (a recording id carries the time of
// its start).
#pragma once

#include <chrono>
#include <cstdint>

namespace veska::clock {

// Milliseconds since the Unix epoch at the given time point; 0 for a time before the epoch.
std::int64_t utc_ms_at(std::chrono::system_clock::time_point at);

// The current UTC time in milliseconds since the Unix epoch.
inline std::int64_t utc_ms() { return utc_ms_at(std::chrono::system_clock::now()); }

}  // namespace veska::clock
