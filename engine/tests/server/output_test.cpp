/*
 * Checks the exact text of the protocol lines, written directly or by way of the outbox. Direct
 * writers put the envelope members in a fixed order, while drained outbox messages come out with
 * all keys sorted. Both paths take event numbers from a counter the caller owns and passes in.
 */
#include <gtest/gtest.h>

#include "memory_output.h"
#include "server/outbox.h"
#include "server/output.h"

namespace veska::server {
namespace {

using protocol::ErrorCode;

TEST(LineWriters, EnvelopesInDeclaredOrder) {
    MemoryOutput out;
    std::uint64_t seq = 0;
    // The counter is raised before it is written: 0 becomes 1 and the line carries 1. The three
    // replies that follow leave it alone, hence the final 1.
    ASSERT_TRUE(emit_event(out, seq, "recording.state", {{"state", "paused"}, {"recording_id", "r"}}));
    ASSERT_TRUE(success(out, "desktop-1", nullptr));
    ASSERT_TRUE(success(out, "q\"\\", {{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}}));
    ASSERT_TRUE(failure(out, "", ErrorCode::NotImplemented, "method x is not available in this engine build"));
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               R"({"v":0,"event":"recording.state","seq":1,"payload":{"recording_id":"r","state":"paused"}})",
                               R"({"v":0,"id":"desktop-1","ok":true,"result":null})",
                               R"({"v":0,"id":"q\"\\","ok":true,"result":{"a":{"c":3,"d":2},"b":1}})",
                               R"({"v":0,"id":"","ok":false,"error":{"code":"not_implemented","message":"method x is not available in this engine build"}})",
                           }));
}

TEST(Outbox, DrainWritesSortedLinesWithContinuingSeq) {
    MemoryOutput out;
    Outbox outbox;
    std::uint64_t seq = 1;  // engine.ready went out
    outbox.push_event("audio.level", {{"system", 0.0}, {"mic", 0.5}});
    // Malformed messages are still sent and still use a number: a missing event name becomes
    // engine.error and a missing payload becomes null. Four messages after 1 thus take 2 to 5.
    outbox.push({{"payload", {{"x", 1}}}});    // no event member
    outbox.push({{"event", "transcript.segment"}});  // no payload member
    outbox.push(42);                                 // not even an object
    ASSERT_TRUE(drain_outbox(out, seq, outbox));
    EXPECT_EQ(seq, 5u);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               R"({"event":"audio.level","payload":{"mic":0.5,"system":0.0},"seq":2,"v":0})",
                               R"({"event":"engine.error","payload":{"x":1},"seq":3,"v":0})",
                               R"({"event":"transcript.segment","payload":null,"seq":4,"v":0})",
                               R"({"event":"engine.error","payload":null,"seq":5,"v":0})",
                           }));
    EXPECT_TRUE(outbox.take_all().empty());
}

TEST(Outbox, AFailedWriteDropsTheRestOfTheBatch) {
    // The first of three events is written and the second is refused, which ends the drain. The
    // third is never tried, and neither it nor the refused one can be drained again later.
    MemoryOutput out(/*fail_after=*/1);
    Outbox outbox;
    std::uint64_t seq = 0;
    for (int i = 0; i < 3; ++i) outbox.push_event("audio.level", i);
    auto drained = drain_outbox(out, seq, outbox);
    ASSERT_FALSE(drained);
    EXPECT_EQ(drained.error(), "cannot write to standard output: Broken pipe");
    EXPECT_EQ(out.lines().size(), 1u);
    EXPECT_TRUE(outbox.take_all().empty()) << "the batch was taken out, not put back";
}

}  // namespace
}  // namespace veska::server
