// The desktop's HTTP client against the fake workspace service over real TLS: what the callers rely on
// (status before body, bodies read in pieces and bounded, time limits, redirects, trust, proxy, concurrency).
#include "http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "async_runtime/runtime.h"
#include "fake_workspace/fake_workspace.h"
#include "idle_listener.h"

using namespace std::chrono_literals;
using quorix::async::Task;
using quorix::http::Client;
using quorix::http::ClientOptions;
using quorix::http::Request;
using quorix::http::Response;
using quorix::testing::Answer;
using quorix::testing::Gate;
using quorix::testing::IdleListener;
using quorix::testing::Pause;
using quorix::testing::ScopedEnv;
using quorix::testing::TrustedFakeWorkspace;
using testing::HasSubstr;

namespace {

// The fixed seed gives the same bytes on every run, so a failing comparison can be repeated. The
// cast keeps the low eight bits of each draw; any byte value can occur, NUL included, which a
// client treating bodies as C strings would cut short.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// The body of the answer, or the fault. (Parameters live in the coroutine frame; lambda captures would not.)
Task<std::string> body_of(const Client &http, Request request) {
    // Only `request` is owned by the coroutine frame. `http` is a reference, so the caller's
    // client has to live until the coroutine has finished.
    auto response = co_await http.send(std::move(request));
    if (!response) co_return response.error();
    // A hundred bytes is plenty for the short answers read this way; a longer body would come back
    // as the fault's description instead of its text.
    auto body = co_await response->read_to_end(100);
    co_return body ? body.value() : body.error().description;
}

// Each test gets its own fake service and runtime, and makes clients with just the options it
// examines. A test scripts answers on the fake, fetches, then compares the one-line outcome and
// the requests the fake recorded.
class HttpClientTest : public ::testing::Test {
protected:
    Client client(ClientOptions options = {}) {
        auto made = Client::create(options);
        EXPECT_TRUE(made.ok());
        return std::move(made.value());
    }

    // Sends and reads the whole body: "status body", or the fault.
    std::string fetch(const Client &client, Request request, std::size_t limit = 1 << 26) {
        // The captures are references held in the closure, a temporary that lasts to the end of
        // this statement. That is long enough because block_on returns only with the coroutine's
        // result; starting the same lambda without waiting would leave it reading dead references.
        return runtime_.block_on([&]() -> Task<std::string> {
            auto response = co_await client.send(std::move(request));
            // The prefix tells at which stage a fetch broke: "no response: " means no status was
            // obtained, "read failed: " means the status came but the body did not arrive whole.
            // Several tests check just this difference.
            if (!response) co_return "no response: " + response.error();
            auto body = co_await response->read_to_end(limit);
            if (!body) {
                // Exceeding the limit has its own bare text, so it cannot be mistaken for a broken
                // transfer.
                co_return body.error().kind == quorix::http::BodyError::Kind::TooLarge
                    ? "too large"
                    : "read failed: " + body.error().description;
            }
            // An empty body still leaves the separating space, so a 204 reads "204 ", and any
            // three-digit status makes the text four characters longer than the body.
            co_return std::to_string(response->status()) + " " + body.value();
        }());
    }

    // The path is appended to the origin as it stands, so it must begin with a slash.
    Request get(std::string path) { return {.method = "GET", .url = fake_.origin() + path}; }

    // Declared before the runtime and therefore destroyed after it: the service is still there
    // while the runtime shuts down.
    TrustedFakeWorkspace fake_;
    quorix::async::Runtime runtime_{{.workers = 2, .blocking_threads = 1}};
};

TEST_F(HttpClientTest, SendsExactlyTheGivenRequestAndReadsTheAnswer) {
    // The script names the path alone while the request carries "?x=1"; the fake matches without
    // the query but records the full target, as checked below.
    fake_.script("PATCH", "/echo", Answer::json(201, R"({"ok":true})"));
    Request request{.method = "PATCH", .url = fake_.origin() + "/echo?x=1", .body = R"({"a":1})"};
    request.headers = {quorix::http::bearer("qrx_secret"), quorix::http::json_content_type()};
    EXPECT_EQ(fetch(client(), request), R"(201 {"ok":true})");

    // This has to be an ASSERT, since the next line indexes the first request.
    ASSERT_EQ(fake_.requests().size(), 1u);
    const auto sent = fake_.requests()[0];
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.target, "/echo?x=1");
    EXPECT_EQ(sent.body, R"({"a":1})");
    EXPECT_EQ(sent.header("Authorization"), "Bearer qrx_secret");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // HTTP libraries may add these two headers by themselves. std::nullopt means the header was
    // absent, not merely empty.
    EXPECT_EQ(sent.header("User-Agent"), std::nullopt);
    EXPECT_EQ(sent.header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, APostWithoutBodyCarriesNoContentType) {
    fake_.script("POST", "/empty", Answer::empty(204));
    EXPECT_EQ(fetch(client(), {.method = "POST", .url = fake_.origin() + "/empty"}), "204 ");
    const auto sent = fake_.requests().at(0);
    // The zero length is stated explicitly, so the server knows at once that no body follows.
    EXPECT_EQ(sent.header("Content-Length"), "0");
    EXPECT_EQ(sent.header("Content-Type"), std::nullopt);
    EXPECT_EQ(sent.body, "");
}

TEST_F(HttpClientTest, AGivenUserAgentIsSent) {
    // The answer is ignored; only the recorded request matters, so nothing is scripted for this
    // path.
    fetch(client({.user_agent = "Quorix/test"}), get("/anything"));
    EXPECT_EQ(fake_.requests().at(0).header("User-Agent"), "Quorix/test");
}

TEST_F(HttpClientTest, BodiesOfEveryFramingArriveWholeAndTheLimitIsExact) {
    // That is 3145745 bytes. The extra 17 keep the body from ending on a round block boundary, so
    // a lost last piece would show.
    const std::string large = random_bytes(3 * 1024 * 1024 + 17);  // several pause windows
    struct Case {
        const char *name;
        Answer::Framing framing;
    };
    for (const Case c : {Case{"length", Answer::Framing::Length}, Case{"chunked", Answer::Framing::Chunked},
                         Case{"until close", Answer::Framing::UntilClose}}) {
        SCOPED_TRACE(c.name);
        Answer answer = Answer::empty(200);
        answer.body = large;
        answer.framing = c.framing;
        // Three answers are scripted, one for each fetch below.
        fake_.script("GET", "/large", answer, 3);
        const Client http = client();
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary
        // data on failure.
        EXPECT_TRUE(fetch(http, get("/large")) == "200 " + large);
        // A limit equal to the body's size must still pass; the 4 is the "200 " prefix. One byte
        // less must fail, also for the framings that declare no length, where the client can only
        // count what arrives.
        EXPECT_EQ(fetch(http, get("/large"), large.size()).size(), large.size() + 4);
        EXPECT_EQ(fetch(http, get("/large"), large.size() - 1), "too large");
    }
}

TEST_F(HttpClientTest, AStatusIsJudgedBeforeAnyBodyByteIsNeeded) {
    // The body is held back for good: the status and the declared length are known without it.
    Answer answer = Answer::json(500, std::string(100, 'x'));
    // Nothing in this test opens the gate, so a send that waited for the body could end only by
    // the client's time limit.
    answer.mid_body = Pause{.gate = std::make_shared<Gate>()};
    fake_.script("GET", "/held", answer);
    const Client http = client({.total_timeout = 20s});
    const auto outcome = runtime_.block_on([&]() -> Task<std::pair<long, std::uint64_t>> {
        // The response is dropped unread when the coroutine returns. A missing length becomes 0,
        // which fails the comparison with 100.
        Request request = get("/held");
        auto response = co_await http.send(std::move(request));
        co_return std::pair{response->status(), response->content_length().value_or(0)};
    }());
    EXPECT_EQ(outcome, (std::pair<long, std::uint64_t>{500, 100}));
    // The dropped response ended its transfer: the same client goes on working at once.
    EXPECT_EQ(fetch(http, get("/missing")), R"(404 {"error":"not found"})");
}

TEST_F(HttpClientTest, TimeLimitsEndTransfersThatStopMoving) {
    Answer before_headers = Answer::json(200, "{}");
    before_headers.before_headers = Pause{.gate = std::make_shared<Gate>()};
    Answer mid_body = Answer::json(200, std::string(1000, 'x'));
    mid_body.mid_body = Pause{.gate = std::make_shared<Gate>()};
    // The pause comes after 10 of the 1000 bytes, so status and headers are already through and
    // the fault must surface in the body read, not in send.
    mid_body.mid_body_at = 10;

    fake_.script("GET", "/slow", before_headers);
    EXPECT_THAT(fetch(client({.total_timeout = 300ms}), get("/slow")),
                AllOf(HasSubstr("no response: "), HasSubstr("timed out")));
    fake_.script("GET", "/slow", mid_body);
    EXPECT_THAT(fetch(client({.total_timeout = 300ms}), get("/slow")),
                AllOf(HasSubstr("read failed: "), HasSubstr("timed out")));
    fake_.script("GET", "/slow", mid_body);
    // No total limit is set here: the transfer ends because no data moves, and the message names
    // the configured limit.
    EXPECT_EQ(fetch(client({.stall_limit = 300ms}), get("/slow")),
              "read failed: no data received for 300 milliseconds");
}

TEST_F(HttpClientTest, ABodyCutShortIsAReadFault) {
    Answer short_body = Answer::json(200, std::string(100, 'x'));
    // 150 bytes are promised and 100 sent, so the missing 50 are noticed when the connection ends.
    short_body.declared_length = 150;
    Answer dropped = Answer::json(200, std::string(100, 'x'));
    dropped.drop_after_body_bytes = 40;
    // Chunked framing declares no total; a drop after 40 bytes shows only because the closing
    // chunk never arrives.
    dropped.framing = Answer::Framing::Chunked;
    for (const auto &answer : {short_body, dropped}) {
        fake_.script("GET", "/cut", answer);
        EXPECT_THAT(fetch(client(), get("/cut")), HasSubstr("read failed: "));
    }
    Answer no_answer;
    no_answer.drop_instead_of_answer = true;
    fake_.script("GET", "/cut", no_answer);
    EXPECT_THAT(fetch(client(), get("/cut")), HasSubstr("no response: "));
}

TEST_F(HttpClientTest, RedirectsAreAnswersUnlessFollowingIsAsked) {
    Answer redirect = Answer::json(302, R"({"moved":true})");
    redirect.headers.emplace_back("Location", "/target");
    // A standing answer, because this path is fetched by both clients below.
    fake_.always("GET", "/from", redirect);
    fake_.always("GET", "/target", Answer::json(200, "arrived"));

    EXPECT_EQ(fetch(client(), get("/from")), R"(302 {"moved":true})");
    EXPECT_EQ(fetch(client({.max_redirects = 3}), get("/from")), "200 arrived");
    // One request from the client that does not follow, then two, "/from" and "/target", from the
    // one that does.
    EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(HttpClientTest, OnlyTheAuthorityNamedBySslCertFileIsTrusted) {
    // Without the variable the fake's certificate has no trusted issuer. The TLS handshake fails
    // before any HTTP is sent, which is why the fake records no request.
    ScopedEnv system_trust("SSL_CERT_FILE", std::nullopt);
    EXPECT_THAT(fetch(client(), get("/")), HasSubstr("no response: SSL certificate problem"));
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(HttpClientTest, PlainHttpIsRefusedUnlessAllowed) {
    IdleListener plain;
    const std::string url = plain.http_origin() + "/";
    EXPECT_THAT(fetch(client(), {.url = url}), HasSubstr("no response: Protocol \"http\" not supported"));
    EXPECT_FALSE(plain.was_reached());
    // The listener accepts but never answers, so a timeout together with was_reached() proves the
    // connection was attempted; the short limit keeps the test quick.
    EXPECT_THAT(fetch(client({.total_timeout = 200ms, .allow_plain_http = true}), {.url = url}),
                HasSubstr("timed out"));
    EXPECT_TRUE(plain.was_reached());
}

TEST_F(HttpClientTest, LoopbackRequestsNeverGoThroughTheEnvironmentsProxy) {
    IdleListener proxy;
    const std::string proxy_url = proxy.http_origin();
    ScopedEnv https_proxy("https_proxy", proxy_url);
    ScopedEnv all_proxy("ALL_PROXY", proxy_url);
    for (auto use : {quorix::http::ProxyUse::EnvironmentExceptLoopback, quorix::http::ProxyUse::Never}) {
        const Client http = client({.total_timeout = 5s, .proxy = use});
        // The 404 text is the fake's own answer, so the request reached it directly. A client
        // using the proxy would have hung on the idle listener until the 5 s limit.
        EXPECT_EQ(fetch(http, get("/missing")), R"(404 {"error":"not found"})");
    }
    EXPECT_FALSE(proxy.was_reached());
}

TEST_F(HttpClientTest, ManyRequestsWaitAtOnceWithoutHoldingTheRuntimesThreads) {
    constexpr int kRequests = 12;  // far more than the runtime's two workers
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::json(200, "done");
    // Every copy of this answer shares the one gate, so a single open() releases all the requests.
    held.before_headers = Pause{.gate = gate};
    fake_.always("GET", "/held", held);
    const Client http = client();

    std::vector<std::future<std::string>> results;
    for (int i = 0; i < kRequests; ++i) {
        results.push_back(boost::asio::co_spawn(runtime_.context(), body_of(http, get("/held")),
                                                boost::asio::use_future));
    }
    // This must come before the gate opens. If waiting requests held the worker threads, only a
    // few could reach the fake and the wait would fail.
    ASSERT_TRUE(fake_.wait_for_requests(kRequests));
    // While all of them wait, the runtime still runs other work.
    EXPECT_EQ(runtime_.block_on([]() -> Task<int> { co_return 7; }()), 7);
    gate->open();
    for (auto &result : results) EXPECT_EQ(result.get(), "done");
}

TEST(HttpStatusText, NamesTheStandardPhraseOrSaysItIsUnknown) {
    EXPECT_EQ(quorix::http::status_text(422), "422 Unprocessable Entity");
    EXPECT_EQ(quorix::http::status_text(503), "503 Service Unavailable");
    // 599 has no standard phrase; the number is kept so that the text still identifies the status.
    EXPECT_EQ(quorix::http::status_text(599), "599 <unknown status code>");
}

}  // namespace
