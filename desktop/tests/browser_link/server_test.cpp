// The browser link server on its fixed loopback ports, driven by a WebSocket client of our own standing in
// for the extension: the handshake's header check, the hello, registration and broadcasts, keep-alive pings,
// the port choice, and the status events that follow each change.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../keychain/memory_secret_store.h"
#include "async_runtime/runtime.h"
#include "browser_link/browser_link.h"
#include "link_client.h"
#include "recording_event_sink.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using namespace quorix;
using namespace quorix::browser_link;
using quorix::testing::LinkClient;
using quorix::testing::wait_until;
using Kind = LinkClient::Frame::Kind;

namespace {

// The rejection cases derive near misses from these 32 characters: the first 31 of them, the whole
// with one more, and another string of equal length.
constexpr const char *kToken = "0123456789abcdef0123456789abcdef";
// Compared as exact text, so key order and spacing count. It fits a client that joins while no
// recording runs, since recording is null here.
const std::string kWelcome = R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":null})";
const std::string kRejectedAnswer = R"({"type":"error","message":"Invalid pairing token or schema version"})";
const std::string kRejected = "An Quorix Link connection was rejected";

// The version goes into the text unquoted, so a caller picks its JSON type too: "1" gives the
// integer 1, "1.0" a float and R"("1")" a string.
std::string hello(const std::string &token = kToken, const std::string &version = "1") {
    return R"({"type":"hello","schema_version":)" + version + R"(,"pairing_token":")" + token + R"("})";
}

class LinkServer : public ::testing::Test {
protected:
    // A link whose stored pairing token is kToken; not listening yet.
    void make(LinkOptions options = {}) {
        auto store = std::make_shared<quorix::testing::MemorySecretStore>();
        store->items[{"ai.quorix.desktop.browser-link-token", "device"}] = kToken;
        // The store is filled before this call, because the tests later expect pairing().token to
        // be kToken.
        auto made = BrowserLink::create(events, nullptr, keychain::Keychain(store), options);
        ASSERT_TRUE(made.ok()) << made.error();
        link = *made;
    }

    // Makes the link and waits until its listener is bound (or could not be).
    void start(LinkOptions options = {}) {
        make(options);
        runtime.spawn(BrowserLink::start(link));
        // Two things are awaited: an outcome (bound, or an error), and the event that reports it.
        // Without the second, that event could arrive after a test has taken its count of status
        // events and spoil the comparison.
        ASSERT_TRUE(wait_until([&] {
            auto status = link->status();
            return (status.bridge != "stopped" || status.last_error) && published_current_status();
        }));
        // Read after the wait, since the link may have moved on to a later port of its range.
        port = link->status().port;
    }

    // A client that passed its hello.
    std::unique_ptr<LinkClient> paired() {
        // The connection lives as long as the returned pointer. A caller that drops the result
        // disconnects at the end of that statement, which one test uses on purpose.
        auto client = std::make_unique<LinkClient>(port);
        client->send_text(hello());
        EXPECT_EQ(client->next_text(), kWelcome);
        return client;
    }

    std::size_t status_events() const { return events->events().size(); }
    // Whether the last status event shows the link as it is now (no publication is still on its way).
    bool published_current_status() const {
        // One copy serves both the empty check and back(), so an event recorded in between cannot
        // make them disagree.
        auto all = events->events();
        return !all.empty() && all.back().payload == nlohmann::json(to_json(link->status()));
    }
    // How many status events carried this last error.
    std::size_t events_with_error(const std::string &error) const {
        // This counts events, not separate failures: a later status that still carries the same
        // error is counted again. Waiting for an exact number therefore also shows that no extra
        // status was published.
        std::size_t count = 0;
        for (const auto &event : events->events())
            if (event.payload["lastError"] == error) ++count;
        return count;
    }

    // Declared first and so destroyed last: the fixture lets go of its link and its sink before
    // the runtime ends.
    async::Runtime runtime{async::Runtime::Options{.workers = 2, .blocking_threads = 1}};
    std::shared_ptr<quorix::testing::RecordingEventSink> events = std::make_shared<quorix::testing::RecordingEventSink>();
    std::shared_ptr<BrowserLink> link;
    // Stays 0 until start has seen the listener; LinkClient and raw_upgrade need the real number.
    std::uint16_t port = 0;
};

TEST_F(LinkServer, RefusesForeignHostsAndOriginsBeforeTheHandshake) {
    start();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string origin = LinkClient::kOrigin;
    // 32 letters from a to p, the longest and shortest id that passes. Dropping the first letter
    // gives the 31-letter case and adding one gives the 33-letter case.
    const std::string id = "abcdefghijklmnopabcdefghijklmnop";
    struct Case {
        const char *name;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        bool passes;
    };
    const Case cases[] = {
        {"our host and an extension", host, origin, true},
        {"another port number", "127.0.0.1:1", origin, true},
        {"a plus sign", "127.0.0.1:+47331", origin, true},
        {"leading zeros", "127.0.0.1:0065535", origin, true},
        {"a name instead of the address", "localhost:47331", origin, false},
        {"no port", "127.0.0.1", origin, false},
        {"a colon and no digits", "127.0.0.1:", origin, false},
        {"a port beyond 16 bits", "127.0.0.1:65536", origin, false},
        {"two plus signs", "127.0.0.1:++1", origin, false},
        {"a minus sign", "127.0.0.1:-1", origin, false},
        {"no Host", std::nullopt, origin, false},
        {"an upper-case letter", host, "chrome-extension://Abcdefghijklmnopabcdefghijklmnop", false},
        {"a letter after p", host, "chrome-extension://qbcdefghijklmnopabcdefghijklmnop", false},
        {"31 letters", host, "chrome-extension://" + id.substr(1), false},
        {"33 letters", host, "chrome-extension://" + id + "a", false},
        {"a trailing slash", host, origin + "/", false},
        {"a web page", host, "https://meet.example.com", false},
        {"no Origin", host, std::nullopt, false},
    };
    // Taken once start has seen its own status published, so any difference at the end comes from
    // the upgrades below.
    const auto before = status_events();
    for (const auto &c : cases) {
        auto answer = LinkClient::raw_upgrade(port, c.host, c.origin);
        if (c.passes) {
            EXPECT_EQ(answer.result_int(), 101) << c.name;
            continue;
        }
        EXPECT_EQ(answer.result_int(), 403) << c.name;
        EXPECT_EQ(answer.body(), "forbidden") << c.name;
        for (const auto &field : answer)  // none of the handshake's own headers
            EXPECT_EQ(field.name(), boost::beast::http::field::content_length) << c.name << ": " << field.name_string();
    }
    // Four of the requests were upgraded with 101 but sent no hello, so they do not count as
    // clients. The refused ones leave neither an error nor a status event.
    auto status = link->status();
    EXPECT_EQ(status.last_error, std::nullopt);
    EXPECT_EQ(status.connected_clients, 0u);
    EXPECT_EQ(status_events(), before);
}

TEST_F(LinkServer, WelcomesTheRightHelloAndSkipsBinaryFramesBeforeIt) {
    start();
    LinkClient client(port);
    client.send_binary("not a hello");
    client.send_text(hello());
    EXPECT_EQ(client.next_text(), kWelcome);
    // Read without waiting, so the client has to be registered before its welcome is sent.
    auto status = link->status();
    EXPECT_EQ(status.bridge, "connected");
    EXPECT_EQ(status.connected_clients, 1u);
}

TEST_F(LinkServer, RejectsAWrongHelloWithOneErrorAndDropsTheSocket) {
    start();
    // As long as the real token, so this case is refused for its content and not for its length.
    const std::string other_token(32, 'a');
    struct Case {
        const char *name;
        std::string first;
    };
    // A hello with a text token is answered with the error even when its version is missing or of
    // another type, and so are other known messages sent too early. The next test holds the inputs
    // that get no answer.
    const Case cases[] = {
        {"wrong token", hello(other_token)},
        {"token prefix", hello(std::string(kToken).substr(0, 31))},
        {"token with more", hello(std::string(kToken) + "0")},
        {"schema_version 1.0", hello(kToken, "1.0")},
        {"schema_version 2", hello(kToken, "2")},
        {"schema_version as text", hello(kToken, R"("1")")},
        {"no schema_version", R"({"type":"hello","pairing_token":")" + std::string(kToken) + R"("})"},
        {"a pong first", R"({"type":"pong","schema_version":1})"},
        {"a meeting report first", R"({"type":"meeting_detected","schema_version":1,"meeting_code":"abc"})"},
    };
    // The sink keeps its events from case to case, so after the third case three of them must
    // carry the error.
    std::size_t rejected = 0;
    for (const auto &c : cases) {
        LinkClient client(port);
        client.send_text(c.first);
        EXPECT_EQ(client.next_text(), kRejectedAnswer) << c.name;
        EXPECT_EQ(client.end(), Kind::Dropped) << c.name;  // no close frame
        ++rejected;
        // The client can see the drop before the status event is recorded, hence the wait.
        EXPECT_TRUE(wait_until([&] { return events_with_error(kRejected) == rejected; })) << c.name;
    }
    EXPECT_EQ(link->status().last_error, kRejected);
    EXPECT_EQ(link->status().connected_clients, 0u);
}

TEST_F(LinkServer, DropsSilentlyWhatIsNoHelloAtAll) {
    start(LinkOptions{.hello_limit = 300ms});
    // Gives the status an error to lose: a silent drop that cleared or replaced it would show in
    // the last checks. The event count is taken after this line so that it does not include this
    // call's own event.
    link->note_error("an earlier problem");
    const auto before = status_events();
    struct Case {
        const char *name;
        std::function<void(LinkClient &)> send;
    };
    // The first two cases send no text at all, so it is the hello limit that ends them, and a ping
    // does not count as a hello. The third lacks its closing brace.
    const Case cases[] = {
        {"only pings until the limit", [](LinkClient &c) { c.send_ping(); }},
        {"nothing until the limit", [](LinkClient &) {}},
        {"not JSON", [](LinkClient &c) { c.send_text(R"({"type":"hello")"); }},
        {"a hello without token", [](LinkClient &c) { c.send_text(R"({"type":"hello","schema_version":1})"); }},
        {"a numeric token", [](LinkClient &c) { c.send_text(R"({"type":"hello","schema_version":1,"pairing_token":5})"); }},
        {"an unknown type", [](LinkClient &c) { c.send_text(R"({"type":"welcome","schema_version":1})"); }},
    };
    for (const auto &c : cases) {
        LinkClient client(port);
        c.send(client);
        EXPECT_EQ(client.end(), Kind::Dropped) << c.name;
    }
    EXPECT_EQ(link->status().last_error, "an earlier problem");
    EXPECT_EQ(status_events(), before);
}

TEST_F(LinkServer, RegistersClientsWithFreshIdsAndClearsTheLastError) {
    // No listener is needed here: registration works on the link's state alone.
    make();
    auto queue = [] { return QueueSender(std::make_shared<OutgoingQueue>()); };
    link->note_error("an earlier problem");
    EXPECT_EQ(link->register_client(queue()), 0u);
    EXPECT_EQ(link->status().last_error, std::nullopt);
    EXPECT_EQ(link->register_client(queue()), 1u);
    link->unregister_client(0);
    // Id 0 is free again but is not handed out, so a late unregister for the old client cannot
    // remove a new one. Clients 1 and 2 remain, which makes the count two.
    EXPECT_EQ(link->register_client(queue()), 2u);
    EXPECT_EQ(link->status().connected_clients, 2u);
}

TEST_F(LinkServer, EveryClientGetsTheRecordingChangesAndNewOnesTheSnapshot) {
    start();
    link->note_error("an earlier problem");
    auto first = paired();
    EXPECT_EQ(link->status().last_error, std::nullopt);  // a registration clears it
    auto second = paired();
    EXPECT_EQ(link->status().connected_clients, 2u);

    // A second hello after the welcome is taken by the loop and changes nothing.
    first->send_text(hello());

    const std::string started =
        R"({"type":"recording_state","state":"started","recording_id":"rec-1","started_at_utc_ms":1700000000123})";
    link->recording_started("rec-1", 1700000000123);
    EXPECT_EQ(first->next_text(), started);
    EXPECT_EQ(second->next_text(), started);
    {
        // The inner scope closes this connection at its end. The wait that follows lets the count
        // fall back from three to two.
        LinkClient late(port);
        late.send_text(hello());
        EXPECT_EQ(late.next_text(),
                  R"({"type":"welcome","schema_version":1,"app_version":"0.2.0-beta.7","recording":)"
                  R"({"recording_id":"rec-1","state":"started","started_at_utc_ms":1700000000123}})");
    }
    ASSERT_TRUE(wait_until([&] { return link->status().connected_clients == 2; }));  // the late one left

    link->recording_stopped();
    // The stop repeats the id and start time of the recording it ends, so the link has to keep
    // them until then.
    const std::string stopped =
        R"({"type":"recording_state","state":"stopped","recording_id":"rec-1","started_at_utc_ms":1700000000123})";
    EXPECT_EQ(first->next_text(), stopped);
    EXPECT_EQ(second->next_text(), stopped);
    paired();  // its welcome has no recording
    // The temporary client was registered before its welcome was read, so the count stood at three
    // and this cannot pass early. The published check keeps its leaving event out of the count
    // taken next.
    ASSERT_TRUE(wait_until([&] { return link->status().connected_clients == 2 && published_current_status(); }));

    // A stop without a recording publishes the status but sends nothing: the next text is the next start.
    const auto before = status_events();
    link->recording_stopped();
    EXPECT_EQ(status_events(), before + 1);
    // A negative start time is passed on unchanged.
    link->recording_started("rec-2", -5);
    const std::string started_again =
        R"({"type":"recording_state","state":"started","recording_id":"rec-2","started_at_utc_ms":-5})";
    EXPECT_EQ(first->next_text(), started_again);
    EXPECT_EQ(second->next_text(), started_again);

    first.reset();
    ASSERT_TRUE(wait_until([&] { return link->status().connected_clients == 1; }));
    second.reset();
    ASSERT_TRUE(wait_until([&] { return link->status().bridge == "waiting"; }));

    // Every status went to all windows, and none carried the pairing token.
    for (const auto &event : events->events()) {
        EXPECT_EQ(event.name, "quorix-browser-link-status");
        EXPECT_EQ(event.window_label, std::nullopt);
        EXPECT_EQ(event.payload.dump().find(kToken), std::string::npos) << event.payload.dump();
    }
}

TEST_F(LinkServer, PingsEachPeriodAfterTheWelcome) {
    const auto period = 300ms;
    start(LinkOptions{.ping_period = period});
    auto client = paired();
    const auto welcomed = std::chrono::steady_clock::now();
    // The bounds are 250 ms for the first ping and 550 ms for the second. There is no upper bound,
    // so a slow machine does not fail the test.
    for (int ping = 1; ping <= 2; ++ping) {
        auto frame = client->next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->kind, Kind::Ping) << frame->text;
        // The writer starts just before the welcome goes out, so its pings are due a period later each.
        EXPECT_GE(std::chrono::steady_clock::now() - welcomed, ping * period - 50ms) << ping;
    }
}

// Listeners on ports of the link's range, held by the test.
std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> hold_ports(boost::asio::io_context &io, unsigned count) {
    // Each acceptor binds and listens in its constructor, which throws if something else has the
    // port. The ports stay taken until the returned vector is destroyed.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> held;
    for (unsigned port = kFirstPort; port < kFirstPort + count; ++port)
        held.push_back(std::make_unique<boost::asio::ip::tcp::acceptor>(
            io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port))));
    return held;
}

TEST_F(LinkServer, ListensOnTheFirstFreePortOfItsRangeOrStaysStopped) {
    struct Case {
        unsigned held;
        const char *bridge;
        std::uint16_t port;
        std::optional<std::string> last_error;
    };
    // With nine ports held, 47331 to 47339 are busy and the link ends up on 47340. With ten held
    // nothing is free, and the status keeps the starting port next to the error.
    const Case cases[] = {
        {9, "waiting", 47340, std::nullopt},
        {10, "stopped", 47331, "No Quorix Link loopback port is available"},
    };
    for (const auto &c : cases) {
        boost::asio::io_context io;
        auto held = hold_ports(io, c.held);
        // Declared after the held ports, so it is destroyed before them at the end of each round.
        // The first round's listener must have given up 47340 before the second round binds all
        // ten.
        async::Runtime own{async::Runtime::Options{.workers = 1, .blocking_threads = 1}};
        make();
        own.spawn(BrowserLink::start(link));
        ASSERT_TRUE(wait_until([&] { return link->status().bridge != "stopped" || link->status().last_error; }));
        auto status = link->status();
        EXPECT_EQ(status.bridge, c.bridge) << c.held;
        EXPECT_EQ(status.port, c.port) << c.held;
        EXPECT_EQ(status.last_error, c.last_error) << c.held;
        EXPECT_EQ(link->pairing().port, c.port) << c.held;
        EXPECT_EQ(link->pairing().token, kToken) << c.held;
        if (!c.last_error) {
            // paired() connects to the fixture's port, which start() would otherwise have set.
            port = c.port;
            paired();  // and serves there
        }
    }
}

}  // namespace
