// Saturating arithmetic: results that fit are exact, the rest stop at the end of the range they ran past.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "base/saturating.h"

namespace {

using quorix::saturating_add;
using quorix::saturating_mul;
using quorix::saturating_sub;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, SignedTable) {
    struct Case {
        const char *name;
        std::int64_t got;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"add fits", saturating_add<std::int64_t>(-5, 3), -2},
        {"add past the top", saturating_add(kMax, std::int64_t{1}), kMax},
        {"add past the bottom", saturating_add(kMin, std::int64_t{-1}), kMin},
        {"sub fits", saturating_sub<std::int64_t>(3, 5), -2},
        {"sub past the top", saturating_sub(kMax, std::int64_t{-1}), kMax},
        {"sub past the bottom", saturating_sub(kMin, std::int64_t{1}), kMin},
        {"the widest difference", saturating_sub(kMax, kMin), kMax},
        {"mul fits", saturating_mul<std::int64_t>(-4, 5), -20},
        {"mul past the top", saturating_mul(kMax, std::int64_t{2}), kMax},
        {"two negatives past the top", saturating_mul(kMin, std::int64_t{-1}), kMax},
        {"mul past the bottom", saturating_mul(kMax, std::int64_t{-2}), kMin},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(Saturating, UnsignedTable) {
    EXPECT_EQ(saturating_add(kUMax - 1, std::uint64_t{1}), kUMax);
    EXPECT_EQ(saturating_add(kUMax, std::uint64_t{1}), kUMax);
    EXPECT_EQ(saturating_sub(std::uint64_t{1}, std::uint64_t{2}), 0u);
    EXPECT_EQ(saturating_mul(kUMax / 2 + 1, std::uint64_t{2}), kUMax);
    EXPECT_EQ(saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 31), std::uint64_t{1} << 63);
}

}  // namespace
