// Envelope reading as a unit; the replies to bad lines are checked byte for byte through the real program
// in the wire tests.
#include <string>

#include <gtest/gtest.h>

#include "protocol/envelope.h"
#include "protocol/params.h"
#include "protocol/recording_id.h"
#include "clock/utc_clock.h"

namespace veska::protocol {
namespace {

// A member repeated inside params does not fail the envelope: read_request still returns a
// request, and the refusal comes one step later from decode_hello_params. Params must therefore
// reach the decoder with the repetition still detectable.
TEST(Envelope, ParamsKeepDuplicatesForTheMethodToRefuse) {
    auto request = read_request(R"({"v":0,"id":"x","method":"engine.hello","params":{"client":"a","client":"b","version":"1"}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "engine.hello");
    EXPECT_FALSE(decode_hello_params(request->params)) << "a known member twice inside params is refused";
}

// A missing params and an explicit null both read as null, while params given twice at the top
// level fails the whole line. An empty id is accepted.
TEST(Envelope, ParamsDefaultToNull) {
    struct Case {
        const char *line;
        bool ok;
    };
    const Case cases[] = {
        {R"({"v":0,"id":"","method":"m"})", true},
        {R"({"v":0,"id":"","method":"m","params":null})", true},
        {R"({"v":0,"id":"","method":"m","params":null,"params":null})", false},
    };
    for (const auto &c : cases) {
        auto request = read_request(c.line);
        ASSERT_EQ(request.ok(), c.ok) << c.line;
        if (request) {
            EXPECT_TRUE(request->params.is_null()) << c.line;
        }
    }
}

// The suffix is the counter modulo 10000 in four digits, so 123456 gives 3456.
TEST(RecordingId, NumbersArePaddedAndWrapAtTenThousand) {
    EXPECT_EQ(recording_id(1, 1700000000123), "rec_1700000000123_0001");
    EXPECT_EQ(recording_id(10000, 5), "rec_5_0000");
    EXPECT_EQ(recording_id(123456, 0), "rec_0_3456");

    std::uint64_t counter = 0;
    auto before = clock::utc_ms();
    std::string first = next_recording_id(counter);
    std::string second = next_recording_id(counter);
    auto after = clock::utc_ms();
    EXPECT_EQ(counter, 2u);
    ASSERT_TRUE(first.starts_with("rec_") && first.ends_with("_0001")) << first;
    ASSERT_TRUE(second.ends_with("_0002")) << second;
    // Dropping the 4 characters of "rec_" and the 5 of "_0001" leaves only the millisecond digits.
    auto ms = std::stoll(first.substr(4, first.size() - 9));
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);

    // The counter is raised before it is formatted: 9999 becomes 10000, which prints as 0000.
    counter = 9999;
    EXPECT_TRUE(next_recording_id(counter).ends_with("_0000")) << "the 10000th id";
}

}  // namespace
}  // namespace veska::protocol
