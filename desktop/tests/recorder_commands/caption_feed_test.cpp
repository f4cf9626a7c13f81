// The caption feed: the extension's frames after its hello, routed by the browser link into the recording
// through the recorder service and the (fake) engine. Driven over the link's real loopback WebSocket by our
// stand-in for the extension; the fake engine's log shows what reached the engine.
#include "linked_recorder.h"

#include "fake_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace quorix;
using quorix::testing::FakeEngine;
using quorix::testing::LinkClient;
using quorix::testing::LinkedRecorder;
using LinkStatus = quorix::browser_link::BrowserLinkStatus;

namespace {

// The link's whole last_error text for a turn outside the reported meeting. It is compared for
// equality, so rewording the message in the link fails these tests.
constexpr const char *kStale = "Ignored a caption from a stale Meet";
// One caption.feed block serves several feeds: the tests below ingest two and three turns on this
// script, so the last block for a method has to go on answering.
const std::string kFeedingEngine = "ready\non caption.feed\nreply {\"accepted\":1}\n";

// `extra` is raw JSON spliced in before the closing brace, so it must begin with a comma, as in
// `,"captions_enabled":true`. Neither argument is escaped.
std::string detected(const std::string &code, const std::string &extra = "") {
    return R"({"type":"meeting_detected","schema_version":1,"meeting_code":")" + code + "\"" + extra + "}";
}
std::string ended(const std::string &code) {
    return R"({"type":"meeting_ended","schema_version":1,"meeting_code":")" + code + R"("})";
}
// `members` follows the same rule as `extra` above: raw JSON with a leading comma. The frame
// carries no meeting code, so it can be sent whatever meeting is current.
std::string caption_state(const std::string &members) {
    return R"({"type":"caption_state","schema_version":1)" + members + "}";
}
// The times are fixed, 1500 ms apart, so two calls with the same arguments give identical frames.
// Speaker key and local-user flag are left out unless `extra` brings them, which lets a test see
// what the link fills in.
std::string turn(const std::string &code, const std::string &id, const std::string &extra = "") {
    return R"({"type":"caption_turn","schema_version":1,"meeting_code":")" + code + R"(","turn_id":")" + id +
           R"(","speaker_name":"Ada","start_utc_ms":1700000000000,"end_utc_ms":1700000001500)" + extra + "}";
}

// The caption.feed lines the engine received, as they came.
std::vector<std::string> feeds(const FakeEngine &engine) {
    // Matches on the raw text instead of parsing, so the lines can be compared byte for byte. The
    // hello and other requests the engine received are left out.
    std::vector<std::string> lines;
    for (const auto &line : engine.stdin_lines())
        if (line.find(R"("method":"caption.feed")") != std::string::npos) lines.push_back(line);
    return lines;
}

// Every test gets its own engine and link, so turn counts and request ids start afresh in each.
class CaptionFeed : public ::testing::Test {
protected:
    // Frames of one connection are handled in order: once this report's effect shows, every frame sent
    // before it has been handled.
    void barrier(LinkClient &client) {
        // The flag is flipped first so that the awaited value differs from the current one;
        // otherwise the wait could be satisfied before the frame is handled. This needs the link's
        // flag to equal captions_on_ on entry: a test that turned captions on by another frame
        // must have them off again before its first barrier.
        captions_on_ = !captions_on_;
        client.send_text(caption_state(std::string(R"(,"captions_enabled":)") + (captions_on_ ? "true" : "false")));
        // A failed ASSERT here returns from barrier() but not from the calling test, which goes on
        // with its own checks.
        ASSERT_TRUE(recorder.wait_status([&](const LinkStatus &s) { return s.captions_enabled == captions_on_; }));
    }

    // Declared before the recorder, so it is built first and destroyed last: the recorder's
    // destructor shuts the service down while the fake engine still exists.
    FakeEngine engine{kFeedingEngine};
    LinkedRecorder recorder;
    bool captions_on_ = false;
};

TEST_F(CaptionFeed, RefusesCaptionsOfAStaleMeetAndKeepsTheConnection) {
    // The link is told of a recording directly, without a start command, so no engine is running.
    // With a recording under way, the missing or different meeting is what is left to refuse the
    // turns for.
    recorder.link()->recording_started("rec-1", 1700000000000);
    auto client = recorder.pair();
    client->send_text(turn("abc-defg-hij", "t1"));  // before any meeting was reported
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.last_error == kStale; }));

    client->send_text(detected("abc-defg-hij"));
    // The report clears the first error. Without waiting for that, the next wait for kStale could
    // be met by the text left over from turn t1.
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return !s.last_error && s.meeting_code; }));
    client->send_text(turn("xyz-xxxx-xyz", "t2"));  // another meeting's
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.last_error == kStale; }));

    barrier(*client);  // still open and served
    EXPECT_EQ(recorder.link()->status().connected_clients, 1u);
    EXPECT_EQ(recorder.link()->status().turns_ingested, 0u);
    EXPECT_TRUE(engine.starts().empty());  // nothing reached for the engine
}

// A turn's id counts as seen once the engine has taken it, not when the frame arrives. The same
// frame is therefore dropped before the recording, fed during it, and dropped again when repeated.
TEST_F(CaptionFeed, FeedsATurnOncePerIdAndOnlyDuringARecording) {
    auto client = recorder.pair();
    client->send_text(detected("abc-defg-hij"));
    const std::string early = turn("abc-defg-hij", "t1");
    client->send_text(early);  // no recording yet: dropped, and not remembered
    // A turn dropped for want of a recording leaves no mark in the status, so there is nothing
    // else to wait for before checking that no engine was started.
    barrier(*client);
    EXPECT_TRUE(engine.starts().empty());
    // Unlike a stale meeting, a missing recording is no error: the turn is dropped silently.
    EXPECT_EQ(recorder.link()->status().last_error, std::nullopt);

    recorder.link()->recording_started("rec-1", 1000);
    client->send_text(early);
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 1; }));

    // The same id again, with other times: taken already. A turn with negative times and a key.
    client->send_text(turn("abc-defg-hij", "t1", R"(,"speaker_key":"k")"));
    // Negative times are passed on as they are. The `text` member is accepted but does not appear
    // in the line fed to the engine, and neither do the turn id and the meeting code.
    client->send_text(R"({"type":"caption_turn","schema_version":1,"meeting_code":"abc-defg-hij","turn_id":"t2",)"
                      R"("speaker_name":"Bo \"B\"","speaker_key":"spaces/7","is_local_user":true,)"
                      R"("start_utc_ms":-2000,"end_utc_ms":-1,"text":"ignored"})");
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 2; }));
    // A count of 2 could also come from a wrongly accepted repeat of t1, with t2 still to be
    // handled. After the barrier all frames are done, so a third feed would show in the size check
    // below.
    barrier(*client);

    const auto lines = feeds(engine);
    ASSERT_EQ(lines.size(), 2u);
    // The id is desktop-2 because the engine's hello took the first number. The frame had no
    // speaker key or local-user flag, and the engine is sent null and false for them.
    EXPECT_EQ(lines[0],
              R"({"id":"desktop-2","method":"caption.feed","params":{"turns":[{"end_utc_ms":1700000001500,)"
              R"("is_local_user":false,"speaker_key":null,"speaker_name":"Ada","start_utc_ms":1700000000000}]},"v":0})");
    EXPECT_EQ(lines[1],
              R"({"id":"desktop-3","method":"caption.feed","params":{"turns":[{"end_utc_ms":-1,)"
              R"("is_local_user":true,"speaker_key":"spaces/7","speaker_name":"Bo \"B\"","start_utc_ms":-2000}]},"v":0})");
    // The first feed started the engine and the second one reused it.
    EXPECT_EQ(engine.starts().size(), 1u);
}

TEST_F(CaptionFeed, MeetingReportsKeepOrEmptyTheSeenTurns) {
    recorder.link()->recording_started("rec-1", 1000);
    auto client = recorder.pair();
    client->send_text(detected("aaa-aaaa-aaa", R"(,"captions_enabled":true,"parse_health":"degraded")"));
    client->send_text(turn("aaa-aaaa-aaa", "t1"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 1; }));

    // The same meeting again: the seen turns stay, the last error goes, the flags follow the report.
    recorder.link()->note_error("an earlier problem");
    // This report carries neither flag, so captions go from on to off and the parse health from
    // degraded to none: a report replaces the flags instead of merging with them.
    client->send_text(detected("aaa-aaaa-aaa"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return !s.last_error && !s.captions_enabled; }));
    EXPECT_EQ(recorder.link()->status().collector, "waiting");  // parse health cleared by the report
    client->send_text(turn("aaa-aaaa-aaa", "t1"));
    // The repeated t1 is dropped without a trace, so the barrier is what shows it was handled
    // before the feeds are counted.
    barrier(*client);
    EXPECT_EQ(feeds(engine).size(), 1u);

    // Another meeting: they are emptied, and the error cleared again.
    recorder.link()->note_error("another problem");
    client->send_text(detected("bbb-bbbb-bbb"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return !s.last_error && s.meeting_code == "bbb-bbbb-bbb"; }));
    client->send_text(turn("bbb-bbbb-bbb", "t1"));
    // The id t1 was already seen in the first meeting, yet it is taken here. The count itself runs
    // on across meetings, from 1 to 2.
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 2; }));

    // caption_state without captions_enabled keeps the flag; the end of another meeting changes nothing but
    // is published.
    client->send_text(caption_state(R"(,"captions_enabled":true)"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.captions_enabled; }));
    client->send_text(caption_state(R"(,"parse_health":"degraded")"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.collector == "degraded"; }));
    EXPECT_TRUE(recorder.link()->status().captions_enabled);
    // Counted before the frame is sent. The frame leaves the status as it was, so a further status
    // event is the one sign that it has been handled.
    const auto before = recorder.status_events();
    client->send_text(ended("ccc-cccc-ccc"));
    ASSERT_TRUE(quorix::testing::wait_until([&] { return recorder.status_events() > before; }));
    auto status = recorder.link()->status();
    EXPECT_TRUE(status.captions_enabled);
    EXPECT_EQ(status.meeting_code, "bbb-bbbb-bbb");
    EXPECT_EQ(status.collector, "degraded");

    // The end of this meeting: no meeting, captions off, and its turns forgotten with it.
    client->send_text(ended("bbb-bbbb-bbb"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return !s.meeting_code && !s.captions_enabled; }));
    client->send_text(detected("bbb-bbbb-bbb"));
    client->send_text(turn("bbb-bbbb-bbb", "t1"));
    // The same meeting and the same id as before its end, taken once more, which brings the count
    // to 3.
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 3; }));
}

TEST_F(CaptionFeed, EndsTheConnectionOnAFrameThatIsNoMessageOfOurs) {
    struct Case {
        const char *name;
        std::string frame;
        std::string error;
    };
    // Version 1.0 and the time 1700000000000.0 are refused although their values are whole: the
    // link wants JSON integers. The first frame lacks its closing brace.
    const Case cases[] = {
        {"not JSON", R"({"type":"pong")", "Quorix Link received invalid JSON"},
        {"schema version 2", R"({"type":"pong","schema_version":2})", "Quorix Link schema version is incompatible"},
        {"no schema version", R"({"type":"pong"})", "Quorix Link schema version is incompatible"},
        {"schema version 1.0", R"({"type":"pong","schema_version":1.0})", "Quorix Link schema version is incompatible"},
        {"an unknown type", R"({"type":"goodbye","schema_version":1})", "Quorix Link message fields are invalid"},
        {"a fractional time",
         R"({"type":"caption_turn","schema_version":1,"meeting_code":"abc","turn_id":"t1","speaker_name":"Ada",)"
         R"("start_utc_ms":1700000000000.0,"end_utc_ms":1700000001500})",
         "Quorix Link message fields are invalid"},
    };
    for (const auto &c : cases) {
        // Each frame ends its connection, so every case pairs anew.
        auto client = recorder.pair();
        client->send_text(c.frame);
        EXPECT_TRUE(client->end().has_value()) << c.name;
        // Error and client count are checked on one status, so the message must outlast the
        // connection it ended.
        EXPECT_TRUE(recorder.wait_status([&](const LinkStatus &s) { return s.last_error == c.error && s.connected_clients == 0; }))
            << c.name;
    }
    EXPECT_TRUE(engine.starts().empty());
}

TEST_F(CaptionFeed, AnEngineRefusalEndsTheConnectionAndTheTurnIsTakenOnTheNext) {
    constexpr const char *kRefusal = "caption turn 1700000000000..1700000001500 UTC is outside the recording window";
    // The blocks for one method are used in order: the first caption.feed is refused, the second
    // accepted.
    engine.script(std::string("ready\non caption.feed\nerror ") + kRefusal + "\non caption.feed\nreply {\"accepted\":1}\n");
    recorder.link()->recording_started("rec-1", 1000);
    {
        auto client = recorder.pair();
        client->send_text(detected("abc-defg-hij"));
        client->send_text(turn("abc-defg-hij", "t1"));
        EXPECT_TRUE(client->end().has_value());
        // The engine's own words become the link's last error, unchanged.
        ASSERT_TRUE(recorder.wait_status([&](const LinkStatus &s) { return s.last_error == kRefusal && s.connected_clients == 0; }));
        EXPECT_EQ(recorder.link()->status().turns_ingested, 0u);
    }
    auto client = recorder.pair();
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return !s.last_error; }));  // the registration cleared it
    // No meeting is reported on this connection: the one reported on the first still stands,
    // otherwise the turn would be stale.
    client->send_text(turn("abc-defg-hij", "t1"));
    ASSERT_TRUE(recorder.wait_status([](const LinkStatus &s) { return s.turns_ingested == 1; }));
    // Both attempts reached the engine, so the refused turn had not been remembered as seen.
    EXPECT_EQ(feeds(engine).size(), 2u);
}

TEST_F(CaptionFeed, AnEngineThatCannotStartEndsTheConnectionWithItsReason) {
    ::setenv("QUORIX_VESKA_ENGINE", (recorder.data_dir() / "missing-engine").c_str(), 1);
    // The engine path was changed after the recorder was built. It still takes effect, because the
    // engine is first looked for when a turn has to be fed.
    recorder.link()->recording_started("rec-1", 1000);
    auto client = recorder.pair();
    client->send_text(detected("abc-defg-hij"));
    client->send_text(turn("abc-defg-hij", "t1"));
    EXPECT_TRUE(client->end().has_value());
    // The service's reason for the failed start reaches the status whole, including the path.
    const std::string reason = "QUORIX_VESKA_ENGINE does not point to a file: " + (recorder.data_dir() / "missing-engine").string();
    EXPECT_TRUE(recorder.wait_status([&](const LinkStatus &s) { return s.last_error == reason; }));
}

}  // namespace
