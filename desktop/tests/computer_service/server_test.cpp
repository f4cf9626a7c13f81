// The computer-use server over HTTP on the loopback interface, with an injected window server and main
// thread: answers and their headers, the bearer check, the JSON body reader's precedence over it, the
// permission check, discovery failures, and the graceful stop.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "computer_service/computer_server.h"
#include "fake_window_system.h"
#include "http_exchange.h"
#include "main_thread.h"

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;
using quorix::testing::FakeWindowSystem;
using quorix::testing::http_exchange;
using quorix::testing::HttpReply;
using quorix::testing::TestMainThread;
using quorix::testing::get_request;
using quorix::testing::post_request;
using quorix::testing::window_entry;

const std::string kJson = "Content-Type: application/json\r\n";

class ComputerServerTest : public ::testing::Test {
protected:
    ComputerServer launch(ComputerServerOptions options = {}) {
        ComputerHost host;
        host.windows = windows;
        host.post_to_main = main_thread.poster();
        host.runtime = &runtime;
        auto server = runtime.block_on(launch_computer_server(std::move(host), options));
        EXPECT_TRUE(server.ok()) << (server ? "" : server.error());
        return std::move(server.value());
    }

    static std::uint16_t port_of(const ComputerServer &server) {
        return static_cast<std::uint16_t>(std::stoi(server.url().substr(server.url().rfind(':') + 1)));
    }

    HttpReply exchange(const ComputerServer &server, const std::string &request) {
        auto reply = http_exchange(port_of(server), request);
        EXPECT_TRUE(reply.ok()) << (reply ? "" : reply.error());
        return reply ? std::move(reply.value()) : HttpReply{};
    }

    static std::string bearer(const ComputerServer &server) { return "Authorization: Bearer " + server.token() + "\r\n"; }

    quorix::async::Runtime runtime{{.workers = 4, .blocking_threads = 4}};
    TestMainThread main_thread;
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
};

TEST_F(ComputerServerTest, HealthAnswersWithoutAuthorizationAndNeverCaches) {
    auto server = launch();
    EXPECT_TRUE(server.url().starts_with("http://127.0.0.1:"));
    EXPECT_EQ(server.token().size(), 32u);
    EXPECT_EQ(server.token().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(server.token()[12], '4');  // a version 4 UUID

    auto reply = exchange(server, "GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body(), R"({"ok":true,"platform":"macos"})");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, TargetsNeedExactlyTheBearerTokenInTheFirstAuthorizationHeader) {
    auto server = launch();
    const std::string token = server.token();
    struct Case {
        const char *name;
        std::string headers;
        unsigned status;
    };
    const Case cases[] = {
        {"the token", "Authorization: Bearer " + token + "\r\n", 200},
        {"blanks before the value", "Authorization:   Bearer " + token + "\r\n", 200},
        {"the header name in other case", "authorization: Bearer " + token + "\r\n", 200},
        {"scheme in lower case", "Authorization: bearer " + token + "\r\n", 401},
        {"two spaces after the scheme", "Authorization: Bearer  " + token + "\r\n", 401},
        {"a trailing space", "Authorization: Bearer " + token + " \r\n", 401},
        {"a trailing tab", "Authorization: Bearer " + token + "\t\r\n", 401},
        {"a tab after the scheme", "Authorization: Bearer\t" + token + "\r\n", 401},
        {"the token alone", "Authorization: " + token + "\r\n", 401},
        {"the token in another header", "X-Authorization: Bearer " + token + "\r\n", 401},
        {"no header", "", 401},
        {"a byte outside ASCII", "Authorization: Bearer " + token + "\xe9\r\n", 401},
        {"the token only in the second header",
         "Authorization: Bearer wrong\r\nAuthorization: Bearer " + token + "\r\n", 401},
        {"the token in the first header", "Authorization: Bearer " + token + "\r\nAuthorization: x\r\n", 200},
        {"another start's token", "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n", 401},
    };
    for (const auto &c : cases) {
        auto reply = exchange(server, get_request("/v1/targets", c.headers));
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.name;
        if (c.status == 401) {
            EXPECT_EQ(reply.body(), R"({"error":"unauthorized"})") << c.name;
        }
    }
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, TheBodyReaderAnswersBeforeTheTokenIsChecked) {
    auto server = launch();
    const std::string wrong = "Authorization: Bearer wrong\r\n";
    const std::string lease_use = R"({"sessionId":"s","leaseId":"l"})";
    const std::string shape = "Failed to deserialize the JSON body into the target type: ";
    struct Case {
        const char *name;
        std::string request;
        unsigned status;
        std::string text;  // the beginning of the plain-text answer; empty: the JSON 401
    };
    const Case cases[] = {
        {"not JSON, wrong token", post_request("/v1/release", wrong + kJson, "{not json"), 400,
         "Failed to parse the request body as JSON: "},
        {"not JSON, no token", post_request("/v1/observe", kJson, "sessionId=s"), 400,
         "Failed to parse the request body as JSON: "},
        {"valid body, wrong token", post_request("/v1/release", wrong + kJson, lease_use), 401, ""},
        {"text/plain with the token", post_request("/v1/release", bearer(server) + "Content-Type: text/plain\r\n", lease_use),
         415, "Expected request with `Content-Type: application/json`"},
        {"no content type", post_request("/v1/release", wrong, lease_use), 415, "Expected request"},
        {"JSON with a charset", post_request("/v1/release", wrong + "Content-Type: application/json; charset=utf-8\r\n",
                                             lease_use), 401, ""},
        {"a +json type", post_request("/v1/release", wrong + "Content-Type: application/x+json\r\n", lease_use), 401, ""},
        {"a body of 2,097,153 bytes", post_request("/v1/release", wrong + kJson, std::string(2097153, ' ')), 413,
         "Failed to buffer the request body: length limit exceeded"},
        {"a body of exactly 2 MiB", post_request("/v1/release", wrong + kJson, lease_use + std::string(2097152 - lease_use.size(), ' ')),
         401, ""},
        {"a chunked body over 2 MiB",
         "POST /v1/release HTTP/1.1\r\nHost: x\r\n" + wrong + kJson + "Transfer-Encoding: chunked\r\n\r\n200001\r\n" +
             std::string(0x200001, ' ') + "\r\n0\r\n\r\n",
         413, "Failed to buffer the request body: length limit exceeded"},
        {"a lease with an unknown key",
         post_request("/v1/leases", bearer(server) + kJson, R"({"sessionId":"s","targetId":"window:1","scope":"all"})"),
         422, shape + "unknown field `scope`"},
        {"a lease with sessionId twice",
         post_request("/v1/leases", bearer(server) + kJson, R"({"sessionId":"s","sessionId":"t","targetId":"w"})"), 422,
         shape + "duplicate field `sessionId`"},
        {"a lease with ttlSeconds as text",
         post_request("/v1/leases", bearer(server) + kJson, R"({"sessionId":"s","targetId":"w","ttlSeconds":"60"})"),
         422, shape + "invalid type: a string"},
        {"an action of an unknown kind",
         post_request("/v1/act", kJson, R"({"sessionId":"s","leaseId":"l","action":{"kind":"scroll"}})"), 422,
         shape + "unknown variant `scroll`"},
        {"a launch without bundleId", post_request("/v1/launch", kJson, R"({"sessionId":"s"})"), 422,
         shape + "missing field `bundleId`"},
    };
    for (const auto &c : cases) {
        auto reply = exchange(server, c.request);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body();
        if (c.text.empty()) {
            EXPECT_EQ(reply.body(), R"({"error":"unauthorized"})") << c.name;
            EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.name;
        } else {
            EXPECT_TRUE(reply.body().starts_with(c.text)) << c.name << ": " << reply.body();
            EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << c.name;
            EXPECT_EQ(reply.header("Cache-Control"), std::nullopt) << c.name;
        }
    }
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, UnknownPathsAndMethodsAnswerWithoutAuthorizationOrCaching) {
    auto server = launch();
    struct Case {
        std::string request;
        unsigned status;
        std::optional<std::string> allow;
    };
    const Case cases[] = {
        {get_request("/v1/unknown"), 404, std::nullopt},
        {get_request("/health/"), 404, std::nullopt},
        {get_request("/V1/targets", bearer(server)), 404, std::nullopt},
        {post_request("/health", kJson, "{}"), 405, "GET"},
        {get_request("/v1/release"), 405, "POST"},
        {"DELETE /v1/targets HTTP/1.1\r\n\r\n", 405, "GET"},
    };
    for (const auto &c : cases) {
        auto reply = exchange(server, c.request);
        EXPECT_EQ(reply.status, c.status) << c.request;
        EXPECT_EQ(reply.header("Cache-Control"), std::nullopt) << c.request;
        EXPECT_EQ(reply.header("Allow"), c.allow) << c.request;
    }
    // A query does not change the route.
    EXPECT_EQ(exchange(server, get_request("/health?probe=1")).status, 200u);
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, TwoServersHaveTheirOwnPortsAndTokens) {
    auto first = launch();
    auto second = launch();
    EXPECT_NE(first.url(), second.url());
    EXPECT_NE(first.token(), second.token());
    EXPECT_EQ(exchange(first, get_request("/v1/targets", bearer(first))).status, 200u);
    EXPECT_EQ(exchange(first, get_request("/v1/targets", bearer(second))).status, 401u);
    EXPECT_EQ(exchange(second, get_request("/v1/targets", bearer(first))).status, 401u);
    runtime.block_on(first.stop());
    runtime.block_on(second.stop());
}

TEST_F(ComputerServerTest, TargetsAnswerTheSortedListOrTheDiscoveryFailure) {
    auto server = launch();
    windows->set_windows(std::vector{window_entry(87, "Editor", "b"), window_entry(1203, "Editor", "b")});
    auto reply = exchange(server, get_request("/v1/targets", bearer(server)));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body(),
              R"({"targets":[{"targetId":"window:1203","ownerName":"Editor","title":"b","processId":4242,)"
              R"("bounds":{"x":10.0,"y":20.0,"width":800.0,"height":600.0}},)"
              R"({"targetId":"window:87","ownerName":"Editor","title":"b","processId":4242,)"
              R"("bounds":{"x":10.0,"y":20.0,"width":800.0,"height":600.0}}]})");

    windows->set_windows(std::vector<WindowEntry>{});
    EXPECT_EQ(exchange(server, get_request("/v1/targets", bearer(server))).body(), R"({"targets":[]})");

    windows->set_windows(std::nullopt);
    reply = exchange(server, get_request("/v1/targets", bearer(server)));
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body(), R"({"error":"macOS did not return a window list"})");

    windows->set_throwing(true);
    reply = exchange(server, get_request("/v1/targets", bearer(server)));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body(), R"({"error":"window discovery stopped"})");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, ThePermissionIsAskedOnTheMainThreadAtEveryListing) {
    auto server = launch();
    const std::string required =
        R"({"error":"Screen Recording permission is required to discover and observe windows. Allow Quorix in the )"
        R"(macOS prompt, or enable it in Privacy & Security > Screen & System Audio Recording, restart Quorix, and )"
        R"(try again."})";
    windows->set_access(false);
    for (int i = 0; i < 2; ++i) {
        auto reply = exchange(server, get_request("/v1/targets", bearer(server)));
        EXPECT_EQ(reply.status, 428u);
        EXPECT_EQ(reply.body(), required);
    }
    EXPECT_EQ(windows->access_calls(), 2);
    EXPECT_EQ(windows->access_thread(), main_thread.id());

    main_thread.set_mode(TestMainThread::Mode::Refuse);
    auto reply = exchange(server, get_request("/v1/targets", bearer(server)));
    EXPECT_EQ(reply.status, 428u);
    EXPECT_EQ(reply.body(),
              R"({"error":"Could not request Screen Recording permission: the application is shutting down"})");

    main_thread.set_mode(TestMainThread::Mode::Drop);
    reply = exchange(server, get_request("/v1/targets", bearer(server)));
    EXPECT_EQ(reply.status, 428u);
    EXPECT_EQ(reply.body(), R"({"error":"Screen Recording permission request stopped"})");

    // The token is checked before the permission is asked.
    windows->set_access(true);
    main_thread.set_mode(TestMainThread::Mode::Run);
    EXPECT_EQ(exchange(server, get_request("/v1/targets")).status, 401u);
    EXPECT_EQ(windows->access_calls(), 2);
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, StopRefusesNewConnectionsWhileARequestInProgressFinishes) {
    auto server = launch({.stop_wait = std::chrono::minutes(10), .routes = {}});
    const auto port = port_of(server);
    windows->set_windows(std::vector{window_entry(5, "Editor", "slow")});
    windows->hold();
    auto slow = std::async(std::launch::async, [&] { return http_exchange(port, get_request("/v1/targets", bearer(server))); });
    ASSERT_TRUE(windows->wait_until_held());

    auto stopped = boost::asio::co_spawn(runtime.context(), server.stop(), boost::asio::use_future);
    // The listening socket closes at once: wait until connecting is refused.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        auto reply = http_exchange(port, get_request("/health"), 5s);
        refused = !reply.ok();
        if (!refused) std::this_thread::yield();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);  // the slow request still holds the server

    windows->release();
    auto reply = slow.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_NE(reply->body().find("window:5"), std::string::npos);
    stopped.get();

    // A second stop finds nothing left to do.
    runtime.block_on(server.stop());
}

TEST_F(ComputerServerTest, StopClosesIdleConnectionsAndWaitsNoLongerThanItsLimit) {
    auto server = launch({.stop_wait = std::chrono::minutes(10), .routes = {}});
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket idle(io);
    idle.connect({boost::asio::ip::address_v4::loopback(), port_of(server)});
    // Once a request has been answered the connection waits for the next one.
    const std::string keep_alive = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(idle, boost::asio::buffer(keep_alive));
    boost::beast::flat_buffer buffer;
    boost::beast::http::response<boost::beast::http::string_body> answer;
    boost::beast::http::read(idle, buffer, answer);
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_TRUE(answer.keep_alive());

    runtime.block_on(server.stop());  // would wait ten minutes if the idle connection stayed open
    char byte;
    boost::system::error_code ec;
    boost::asio::read(idle, boost::asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);

    // With a request held, stop gives up after its limit and the request still completes afterwards.
    auto limited = launch({.stop_wait = 50ms, .routes = {}});
    windows->hold();
    auto slow = std::async(std::launch::async,
                           [&] { return http_exchange(port_of(limited), get_request("/v1/targets", bearer(limited))); });
    ASSERT_TRUE(windows->wait_until_held());
    runtime.block_on(limited.stop());
    windows->release();
    auto reply = slow.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->header("Connection"), "close");
}

TEST_F(ComputerServerTest, DroppingTheServerWithoutStopShutsItDown) {
    std::uint16_t port = 0;
    {
        auto server = launch();
        port = port_of(server);
        EXPECT_EQ(http_exchange(port, get_request("/health"))->status, 200u);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        refused = !http_exchange(port, get_request("/health"), 5s).ok();
        if (!refused) std::this_thread::yield();
    }
    EXPECT_TRUE(refused);
}

}  // namespace
