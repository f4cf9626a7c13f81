// Recording ids: "rec_", the UTC milliseconds of the start, "_" and a per-process number modulo 10000,
// padded to four digits. The number keeps ids made in the same millisecond apart; it is the server loop's
// recording counter, so a start that later fails still uses one up.
#pragma once

#include <cstdint>
#include <string>

namespace veska::protocol {

// Advances counter by one and makes the id for the new value at the current time.
std::string next_recording_id(std::uint64_t &counter);

// The id for a given counter value and clock reading.
std::string recording_id(std::uint64_t number, std::int64_t utc_ms);

}  // namespace veska::protocol
