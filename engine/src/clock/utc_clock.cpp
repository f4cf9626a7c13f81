#include "clock/utc_clock.h"

namespace veska::clock {

std::int64_t utc_ms_at(std::chrono::system_clock::time_point at) {
    auto since_epoch = at.time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    // The system clock counts 64-bit nanoseconds, so whole milliseconds always fit a signed 64-bit value.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace veska::clock
