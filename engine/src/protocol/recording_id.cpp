/*
 * Builds recording ids from a UTC time in milliseconds and a counter that the caller keeps.
 */
#include "protocol/recording_id.h"

#include <cstdio>

#include "clock/utc_clock.h"

namespace veska::protocol {

std::string recording_id(std::uint64_t number, std::int64_t utc_ms) {
    char suffix[8];
    // At most four digits remain, zero-padded: 7 gives 0007, 12345 gives 2345.
    std::snprintf(suffix, sizeof suffix, "%04u", static_cast<unsigned>(number % 10000));
    return "rec_" + std::to_string(utc_ms) + "_" + suffix;
}

std::string next_recording_id(std::uint64_t &counter) {
    ++counter;
    return recording_id(counter, clock::utc_ms());
}

}  // namespace veska::protocol
