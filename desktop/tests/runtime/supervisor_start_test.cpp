// Starting the runtime, against the stub runtime: the launch it returns, every way readiness and the session
// check fail, what the runtime inherits, and what of its output reaches the desktop's standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>

#include "runtime/messages.h"
#include "supervisor_fixture.h"

namespace quorix::runtime {
namespace {

using namespace std::chrono_literals;

// A good start waits for the stub's ready line, requests that address once, and returns the
// redirect's target with the cookie from the answer. The token was spent on that request and is
// not in the returned URL.
TEST_F(SupervisorTest, StartReturnsTheRootAndTheCookieAfterOneSessionRequest) {
    RuntimeSupervisor supervisor(options());
    auto start_args = stub_start();
    // The port is copied out first because the arguments are moved into the start on the next
    // line.
    const auto port = start_args.port;
    auto launch = start(supervisor, std::move(start_args));
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->url, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_TRUE(launch->cookie.starts_with("qelm-auth-")) << launch->cookie;
    EXPECT_TRUE(launch->cookie.ends_with("; Path=/; HttpOnly; SameSite=Strict")) << launch->cookie;
    const auto events = stub_.events();
    // Exactly one event shows that the check neither repeated the request nor followed the
    // redirect to the root.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("request GET /?token=")) << events[0];
    EXPECT_TRUE(stop(supervisor));
}

// The stub becomes ready in every case here, so what fails is the session request that follows. A
// failure has to take the running process down with it, while the accepted cookies are passed on
// unchanged, even an empty one.
TEST_F(SupervisorTest, SessionCheckFailuresStopTheRuntime) {
    struct Case {
        const char *name;
        std::string modes;
        EnvironmentMap extra;
        std::optional<std::string> error;  // none: success, with `cookie`
        std::string cookie;
    };
    const Case cases[] = {
        {"200", "session-200", {}, messages::health_check_status("200 OK"), ""},
        {"303 to another path", "", {{"QUORIX_STUB_LOCATION", "/elsewhere"}}, messages::health_check_status("303 See Other"), ""},
        {"303 to another port", "", {{"QUORIX_STUB_LOCATION", "http://127.0.0.1:1/"}}, messages::health_check_status("303 See Other"), ""},
        {"303 to localhost", "", {{"QUORIX_STUB_LOCATION", "http://localhost/"}}, messages::health_check_status("303 See Other"), ""},
        {"no Set-Cookie", "no-cookie", {}, std::string(messages::kNoBrowserSession), ""},
        {"Set-Cookie with a non-ASCII byte", "", {{"QUORIX_STUB_COOKIE", "a=\xC3\xA9"}}, std::string(messages::kNoBrowserSession), ""},
        {"empty Set-Cookie", "", {{"QUORIX_STUB_COOKIE", ""}}, std::nullopt, ""},
        {"cookie kept as sent", "", {{"QUORIX_STUB_COOKIE", "a=b;\tPath=/x"}}, std::nullopt, "a=b;\tPath=/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one stub folder, so without this a "term" left by an earlier case would
        // satisfy the check below.
        std::filesystem::remove(stub_.events_path());
        RuntimeSupervisor supervisor(options());
        auto launch = start(supervisor, stub_start(c.modes, c.extra));
        // A failed launch carries just an error, so the process id comes from the stub's files.
        const pid_t pid = stub_.pid();
        if (c.error) {
            ASSERT_FALSE(launch);
            EXPECT_EQ(launch.error(), *c.error);
            // There is no polling here: by the time the start returns its error, the process must
            // already be gone.
            EXPECT_FALSE(testing::process_exists(pid)) << "the failed start stopped the runtime";
            EXPECT_TRUE(stub_saw("term"));
        } else {
            ASSERT_TRUE(launch) << launch.error();
            EXPECT_EQ(launch->cookie, c.cookie);
            EXPECT_TRUE(stop(supervisor));
        }
    }
}

TEST_F(SupervisorTest, RuntimeThatExitsBeforeItsReadyLineFailsWithoutWaitingForTheTimeOut) {
    RuntimeSupervisor supervisor(options());  // the full ready time-out: the text shows which way it ended
    auto launch = start(supervisor, stub_start("exit-before-ready"));
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), messages::kStoppedBeforeReady);
}

TEST_F(SupervisorTest, ReadyTimeOutNamesTheProcessAndStopsIt) {
    auto o = options();
    // Shortened to keep the test brief; the same value appears in the message as "2 seconds".
    o.ready_timeout = 2s;
    RuntimeSupervisor supervisor(o);
    auto launch = start(supervisor, stub_start("never-ready"));
    ASSERT_FALSE(launch);
    const pid_t pid = stub_.pid();
    EXPECT_EQ(launch.error(), "Quorix process " + std::to_string(pid) + " did not become ready in 2 seconds");
    EXPECT_FALSE(testing::process_exists(pid));
    EXPECT_TRUE(stub_saw("term"));
}

TEST_F(SupervisorTest, StopDuringTheReadyWaitEndsTheStart) {
    RuntimeSupervisor supervisor(options());
    // The start runs on the shared runtime and reports through a future, which leaves this thread
    // free to call stop while the start is still waiting for the ready line.
    auto pending = async::asio::co_spawn(async::shared_runtime().context(),
                                         supervisor.spawn_runtime(stub_start("never-ready")), async::asio::use_future);
    // The record is stored just before the wait; a stop that comes earlier finds the slot empty.
    while (pending.wait_for(100ms) != std::future_status::ready) EXPECT_TRUE(stop(supervisor));
    auto launch = pending.get();
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), messages::kStoppedBeforeReady);
    EXPECT_TRUE(stub_saw("term"));
}

// Stands in for a supervisor whose stop fails; the start's own failures go through it.
class FailingStop : public RuntimeSupervisor {
public:
    using RuntimeSupervisor::RuntimeSupervisor;
    // It never touches the process, so the stub is still running when a failed start returns.
    async::Task<Status> stop() override { co_return fail("stop failed"); }
};

// When the ready wait times out, an error from stop takes the place of the time-out message. When
// the session check fails, its own message is kept and the error from stop is dropped.
TEST_F(SupervisorTest, FailingStopReplacesTheReadinessMessageButNotTheSessionMessage) {
    auto o = options();
    o.ready_timeout = 1s;
    {
        // The inner scope matters: the supervisor's destructor is what ends the stub here, and the
        // check for child processes at the end relies on both having run.
        FailingStop supervisor(o);
        auto launch = start(supervisor, stub_start("never-ready"));
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error(), "stop failed");
    }
    {
        FailingStop supervisor(o);
        auto launch = start(supervisor, stub_start("session-200"));
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error(), messages::health_check_status("200 OK"));
    }
    // Destroying the supervisors killed the runtimes their records still held.
    EXPECT_TRUE(testing::eventually([] { return testing::child_processes().empty(); }, 10s));
}

// A path is returned as it was given, so a link stays a link and is not resolved. The check goes
// no further than an absolute path to a regular file; whether the file can be executed shows when
// it is started.
TEST(RuntimeExecutable, OverrideMustNameAnAbsoluteRegularFile) {
    testing::TempDir dir;
    testing::write_bytes(dir / "program", "");
    std::filesystem::create_symlink(dir / "program", dir / "link");
    struct Case {
        const char *name;
        std::optional<std::string> value;
        std::optional<std::string> path;  // none: the error below
        // Rows that name no error expect the invalid-override text; the unset row replaces it,
        // because the search then moves on to a bundled program.
        std::string error = std::string(messages::kRuntimeOverrideInvalid);
    };
    const Case cases[] = {
        {"absolute file", dir.file("program"), dir.file("program")},
        {"link to a file", dir.file("link"), dir.file("link")},
        {"relative path", "program", std::nullopt},
        {"empty", "", std::nullopt},
        {"folder", dir.path().string(), std::nullopt},
        {"missing file", dir.file("missing"), std::nullopt},
        {"unset: nothing beside the test program", std::nullopt, std::nullopt,
         std::string(messages::kBundledRuntimeMissing)},
    };
    for (const auto &c : cases) {
        // An empty value is set, not unset: it counts as an override and is refused, with no
        // fallback to the bundled program.
        if (c.value) ::setenv(kRuntimeOverrideVariable, c.value->c_str(), 1);
        else ::unsetenv(kRuntimeOverrideVariable);
        auto path = runtime_executable();
        if (c.path) {
            ASSERT_TRUE(path) << c.name << ": " << path.error();
            EXPECT_EQ(path->string(), *c.path) << c.name;
        } else {
            ASSERT_FALSE(path) << c.name;
            EXPECT_EQ(path.error(), c.error) << c.name;
        }
    }
    ::unsetenv(kRuntimeOverrideVariable);
}

TEST_F(SupervisorTest, BadOverrideFailsTheStartWithNothingStarted) {
    ::setenv(kRuntimeOverrideVariable, "stub-qelm-runtime", 1);
    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start());
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), messages::kRuntimeOverrideInvalid);
    // The override is checked before anything is spawned, so no child may exist.
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(SupervisorTest, ProgramThatCannotStartReleasesTheBrowserGracefully) {
    // This passes the override check as an absolute regular file and fails later, when the system
    // refuses to execute it.
    testing::write_bytes(dir_ / "not-executable", "#!/bin/sh\n");
    ::setenv(kRuntimeOverrideVariable, dir_.file("not-executable").c_str(), 1);
    testing::TempDir browser_dir;
    testing::StubRuntimeFiles browser_stub(browser_dir.path());
    auto browser = spawn_browser_stand_in(browser_stub);

    RuntimeSupervisor supervisor(options());
    auto start_args = stub_start();
    // Ownership of the browser process moves into the start arguments. From here on a failed start
    // is responsible for ending it, since the test holds no handle to it any more.
    start_args.browser.emplace(BrowserProcess{std::move(browser), std::nullopt, "http://127.0.0.1:1", "t"});
    auto launch = start(supervisor, std::move(start_args));
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), messages::could_not_start_runtime("Permission denied"));
    EXPECT_EQ(browser_stub.events(), std::vector<std::string>{"term"}) << "TERM first, not an outright kill";
    EXPECT_TRUE(testing::child_processes().empty());
}

// The runtime's environment is ours overlaid with the start's map, so "map" wins over "ours" and
// an untouched variable arrives as "kept". The two token variables are removed after the overlay:
// the memory token is absent although the map sets it as well.
TEST_F(SupervisorTest, RuntimeInheritsOurEnvironmentWithTheMapOnTopAndWithoutTokens) {
    ::setenv("QUORIX_API_TOKEN", "api-token-value", 1);
    ::setenv("QUORIX_MEMORY_READ_TOKEN", "memory-token-value", 1);
    ::setenv("QUORIX_TEST_REPLACED", "ours", 1);
    ::setenv("QUORIX_TEST_INHERITED", "kept", 1);
    RuntimeSupervisor supervisor(options());
    auto start_args = stub_start("", {{"QUORIX_TEST_REPLACED", "map"},
                                      {"QELM_HOME", "/home/q"},
                                      {"QUORIX_MEMORY_READ_TOKEN", "from-the-map"}});
    const auto port = start_args.port;
    auto launch = start(supervisor, std::move(start_args));
    // Cleared before the first assertion, because a failed one returns at once and would leave
    // these variables set for later tests.
    for (const char *name : {"QUORIX_API_TOKEN", "QUORIX_MEMORY_READ_TOKEN", "QUORIX_TEST_REPLACED", "QUORIX_TEST_INHERITED"})
        ::unsetenv(name);
    ASSERT_TRUE(launch) << launch.error();
    const auto report = stub_.report();
    ASSERT_TRUE(report);
    const auto &env = report->at("env");
    EXPECT_FALSE(env.contains("QUORIX_API_TOKEN"));
    EXPECT_FALSE(env.contains("QUORIX_MEMORY_READ_TOKEN"));
    EXPECT_EQ(env.value("QUORIX_TEST_REPLACED", ""), "map");
    EXPECT_EQ(env.value("QUORIX_TEST_INHERITED", ""), "kept");
    EXPECT_EQ(env.value("QELM_HOME", ""), "/home/q");
    EXPECT_EQ(report->at("args"), nlohmann::json({"--profile", "quorix-web", "--host", "127.0.0.1", "--port",
                                                  std::to_string(port), "--no-open"}));
    // A process sees its working directory with links resolved, so the expected path is resolved
    // too.
    EXPECT_EQ(report->at("cwd").get<std::string>(), std::filesystem::canonical(dir_.path()).string());
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(SupervisorTest, OutputIsEchoedRedactedAndLinesThatAreNotUtf8DoNotStopTheReading) {
    // At 200 KiB this line is larger than a default Linux pipe, which holds 64 KiB, so it arrives
    // in several reads and has to be put together before it is echoed.
    const std::string big(200 * 1024, 'b');
    const std::string lines = "the secret workspace-secret-1234 here\n"
                              "key qrx_live_abcdef123 and sk-xyz789 and token=abc&x=1\n"
                              "bad \xFF\xFE bytes\r\n" +
                              big + "\n";
    testing::write_bytes(dir_ / "lines", lines);
    RuntimeSupervisor supervisor(options());
    // Both streams print the same file, so every expected line is due twice.
    auto launch = start(supervisor, stub_start("", {{"QUORIX_STUB_STDOUT", dir_.file("lines")},
                                                    {"QUORIX_STUB_STDERR", dir_.file("lines")}}));
    ASSERT_TRUE(launch) << launch.error();
    // The listed secret and the two key shapes are replaced whole, while for token=abc&x=1 just
    // the value up to the & goes. Each invalid byte becomes one replacement character, so \xFF\xFE
    // gives two, and the carriage return before the line end is dropped.
    const std::string expected = "quorix: the secret [REDACTED] here\n"
                                 "quorix: key [REDACTED] and [REDACTED] and token=[REDACTED]&x=1\n"
                                 "quorix: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"
                                 "quorix: " + big + "\n";
    // Both streams: each line whole, the two streams' lines in any order.
    ASSERT_TRUE(testing::eventually([&] { return echoed().size() >= 2 * expected.size(); }, 30s));
    const std::string echo = echoed();
    // The wait above stops at this size or more; equality then rules out extra output such as an
    // echoed ready line.
    EXPECT_EQ(echo.size(), 2 * expected.size());
    EXPECT_EQ(echo.find("workspace-secret-1234"), std::string::npos);
    std::istringstream in(echo);
    std::map<std::string, int> seen;
    for (std::string line; std::getline(in, line);) ++seen[line + "\n"];
    std::istringstream want(expected);
    // Counting whole lines tolerates any interleaving of the streams but not a line split by the
    // other. The failure text is cut to 60 characters because one line is 200 KiB long.
    for (std::string line; std::getline(want, line);) EXPECT_EQ(seen[line + "\n"], 2) << line.substr(0, 60);
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(SupervisorTest, OnlyTheFirstValidReadyLineIsTakenAndNoneIsEchoed) {
    testing::write_bytes(dir_ / "after", "done\n");
    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start("wrong-ready-lines,second-ready", {{"QUORIX_STUB_STDOUT_AFTER", dir_.file("after")}}));
    ASSERT_TRUE(launch) << launch.error();
    // Waiting for "done" first matters, since the checks that something is absent would pass
    // trivially on an echo that has barely begun.
    ASSERT_TRUE(echo_contains("quorix: done\n"));
    const std::string echo = echoed();
    // The refused shapes are echoed like other output (their token redacted); the second good one is dropped.
    EXPECT_NE(echo.find("quorix: qelm web: http://localhost:"), std::string::npos) << echo;
    EXPECT_NE(echo.find("quorix: qelm web: https://127.0.0.1:"), std::string::npos) << echo;
    const std::string no_token = "quorix: qelm web: http://127.0.0.1:" + launch->url.substr(17) + "\n";
    EXPECT_NE(echo.find(no_token), std::string::npos) << echo;
    EXPECT_EQ(echo.find("token=second"), std::string::npos) << echo;
    std::size_t ready_lines = 0;
    for (auto at = echo.find("qelm web:"); at != std::string::npos; at = echo.find("qelm web:", at + 1)) ++ready_lines;
    // These are the three refused shapes checked above; neither of the two valid lines adds to the
    // count.
    EXPECT_EQ(ready_lines, 3u) << echo;
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(SupervisorTest, SessionCheckBypassesTheEnvironmentsProxy) {
    // This listener plays the proxy. It is bound to loopback with port 0, so the system picks a
    // free port, which getsockname then reads back for the proxy URL.
    const int proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(proxy, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(proxy, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(proxy, 8), 0);
    ASSERT_EQ(::getsockname(proxy, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, proxy_url.c_str(), 1);
    ::setenv("no_proxy", "", 1);

    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start());
    // Removed before the result is checked, so later tests do not inherit the proxy settings.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"}) ::unsetenv(name);
    EXPECT_TRUE(launch) << launch.error();
    pollfd ready{proxy, POLLIN, 0};
    // A completed connection makes a listening socket readable even if nobody accepts it. The
    // session request is over once the start returns, so a poll without waiting is enough, and 0
    // means that nothing connected.
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "a connection reached the proxy";
    ::close(proxy);
    EXPECT_TRUE(stop(supervisor));
}

}  // namespace
}  // namespace quorix::runtime
