// Which part of a file a Range header asks for.
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "media_server/byte_range.h"

namespace {

using namespace quorix::media;

// Turns each outcome into a short text that the table can compare. The last position is inclusive,
// so "0-99" means 100 bytes.
std::string describe(const RangeChoice &choice) {
    if (std::holds_alternative<WholeFile>(choice)) return "whole";
    if (std::holds_alternative<Unsatisfiable>(choice)) return "416";
    const ByteRange &range = std::get<ByteRange>(choice);
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

TEST(ByteRange, HeadersChooseOneRangeTheWholeFileOrNothing) {
    struct Case {
        std::string_view header;
        std::uint64_t size;
        const char *expected;
    };
    // For 1000 bytes, "-10" means the last ten, 990-999, and an end of 5000 is cut to 999. A start
    // at 1000 is one past the last byte and gives 416. The number 18446744073709551616 is 2^64,
    // one more than 64 bits hold, so the header counts as malformed and is ignored instead of
    // giving 416. Spaces around the whole header are accepted, but not before the equals sign.
    const Case cases[] = {
        {"", 1000, "whole"},
        {"bytes=0-99", 1000, "0-99"},
        {"bytes=100-", 1000, "100-999"},
        {"bytes=-10", 1000, "990-999"},
        {"bytes=-5000", 1000, "0-999"},
        {"bytes=990-5000", 1000, "990-999"},
        {"bytes=999-999", 1000, "999-999"},
        {" Bytes=5-6 ", 1000, "5-6"},
        {"bytes = 5-6", 1000, "whole"},
        {"bytes=1000-", 1000, "416"},
        {"bytes=1000-1001", 1000, "416"},
        {"bytes=-0", 1000, "416"},
        {"bytes=0-", 0, "416"},
        {"bytes=-1", 0, "416"},
        // Malformed, several ranges or another unit: ignored.
        {"bytes=5-2", 1000, "whole"},
        {"bytes=0-1,5-6", 1000, "whole"},
        {"bytes=x-1", 1000, "whole"},
        {"bytes=1", 1000, "whole"},
        {"bytes=-", 1000, "whole"},
        {"bytes=18446744073709551616-", 1000, "whole"},
        {"items=0-1", 1000, "whole"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describe(choose_range(c.header, c.size)), c.expected) << "'" << c.header << "' of " << c.size;
    }
}

}  // namespace
