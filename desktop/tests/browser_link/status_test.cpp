// The link status as the pages see it: each value derived from the link state, and the written forms of
// the status and the pairing data.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "browser_link/status.h"

using namespace quorix::browser_link;

namespace {

// The id comes from the state's own counter. With a repeated id emplace would add nothing, and two
// calls would still show one connected client.
void add_client(LinkState &state) {
    const auto id = state.next_client_id++;
    state.clients.emplace(id, QueueSender(std::make_shared<OutgoingQueue>()));
}

// The dumped text is compared as a whole, so a moved or renamed key fails just as a wrong value
// does.
std::string written(const BrowserLinkStatus &status) { return to_json(status).dump(); }

TEST(Status, DerivesEachValueFromTheState) {
    struct Case {
        const char *name;
        void (*set)(LinkState &);
        const char *bridge;
        const char *collector;
        const char *meeting;
    };
    // The three values are independent. The bridge follows the listener and the clients, the
    // meeting follows its code, and the collector looks at the health first: exactly "degraded"
    // wins whatever the captions are, and any other word leaves the choice to captions_enabled.
    const Case cases[] = {
        {"before the listener is bound", [](LinkState &) {}, "stopped", "waiting", "none"},
        {"listening", [](LinkState &s) { s.listening = true; }, "waiting", "waiting", "none"},
        {"a client connected",
         [](LinkState &s) {
             s.listening = true;
             add_client(s);
         },
         "connected", "waiting", "none"},
        {"captions on", [](LinkState &s) { s.captions_enabled = true; }, "stopped", "capturing", "none"},
        {"degraded beats captions on",
         [](LinkState &s) {
             s.captions_enabled = true;
             s.parse_health = "degraded";
         },
         "stopped", "degraded", "none"},
        {"degraded with captions off", [](LinkState &s) { s.parse_health = "degraded"; }, "stopped", "degraded", "none"},
        {"DEGRADED is another word",
         [](LinkState &s) {
             s.captions_enabled = true;
             s.parse_health = "DEGRADED";
         },
         "stopped", "capturing", "none"},
        {"other health, captions off", [](LinkState &s) { s.parse_health = "ok"; }, "stopped", "waiting", "none"},
        {"meeting without captions", [](LinkState &s) { s.meeting_code = "abc"; }, "stopped", "waiting", "detected"},
    };
    for (const auto &c : cases) {
        LinkState state;
        c.set(state);
        const auto status = status_of(state);
        EXPECT_EQ(status.bridge, c.bridge) << c.name;
        EXPECT_EQ(status.collector, c.collector) << c.name;
        EXPECT_EQ(status.meeting, c.meeting) << c.name;
    }
}

TEST(Status, IsWrittenWithItsKeysInOrder) {
    // The port is not set here, so 47331 in the text is the state's default.
    LinkState state;
    state.listening = true;
    EXPECT_EQ(written(status_of(state)),
              R"({"bridge":"waiting","collector":"waiting","meeting":"none","port":47331,"connectedClients":0,)"
              R"("meetingCode":null,"captionsEnabled":false,"turnsIngested":0,"lastError":null})");

    state.port = 47333;
    add_client(state);
    add_client(state);
    state.meeting_code = "abc-defg-hij";
    state.captions_enabled = true;
    state.turns_ingested = 7;
    state.last_error = "Ignored a caption from a stale \"Meet\"";
    // The recording and the seen turn ids are set to show that they stay out of the written
    // status, which has the same nine keys as before.
    state.recording = ActiveRecording{"rec-1", 1};
    // One id is stored against a count of seven: turnsIngested is taken from its own field and not
    // from the size of this set.
    state.seen_turn_ids = {"t1"};
    EXPECT_EQ(written(status_of(state)),
              R"({"bridge":"connected","collector":"capturing","meeting":"detected","port":47333,"connectedClients":2,)"
              R"("meetingCode":"abc-defg-hij","captionsEnabled":true,"turnsIngested":7,)"
              R"("lastError":"Ignored a caption from a stale \"Meet\""})");
}

TEST(Pairing, IsWrittenAsTokenThenPort) {
    // The pages read these key names, and token comes before port in the exact text.
    EXPECT_EQ(to_json(BrowserLinkPairing{"0123456789abcdef0123456789abcdef", 47340}).dump(),
              R"({"token":"0123456789abcdef0123456789abcdef","port":47340})");
}

}  // namespace
