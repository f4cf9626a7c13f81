// The end of the one segment meeting.transcribe stores: the meeting's duration in whole milliseconds, and
// nothing absurd from a duration that is not a sensible number.
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "server/methods.h"

namespace {

using veska::server::whole_recording_end_ms;

TEST(WholeRecordingEnd, DurationInWholeMilliseconds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char *name;
        std::optional<double> duration_s;
        std::int64_t end_ms;
    };
    const Case cases[] = {
        {"no duration", std::nullopt, 0},
        {"truncated, not rounded", 12.3456, 12345},
        {"just under a millisecond", 0.0009, 0},
        {"zero", 0.0, 0},
        {"negative", -2.5, 0},
        {"NaN", std::nan(""), 0},
        {"minus infinity", -inf, 0},
        {"infinity", inf, max},
        {"beyond 64 bits", 1e300, max},
        {"large but in range", 9e15, 9'000'000'000'000'000'000},
        {"rounds to 2^63 ms", 9223372036854775.807, max},
    };
    for (const auto &c : cases) EXPECT_EQ(whole_recording_end_ms(c.duration_s), c.end_ms) << c.name;
}

}  // namespace
