// Stopping the runtime, against the stub runtime: TERM obeyed or ignored, a runtime that already ended, two
// stops at once, and a developer browser in the record. After every stop no child of ours is left, the
// watchdogs included.
#include <algorithm>
#include <future>

#include "runtime/watchdog.h"
#include "supervisor_fixture.h"

namespace quorix::runtime {
namespace {

using namespace std::chrono_literals;

// The tests drive a supervisor through start and stop and judge the outcome from outside it: from
// the events the stub wrote down and from the list of this program's child processes. The stub's
// process id is read before a stop, because the check that the process is gone needs it
// afterwards. Child counts come in pairs, since a running process is accompanied by its watchdog.
// The first test is the empty case: a stop with no record to take still reports success.
TEST_F(SupervisorTest, StopWithNothingRunningSucceeds) {
    RuntimeSupervisor supervisor(options());
    EXPECT_TRUE(stop(supervisor));
}

TEST_F(SupervisorTest, StopOfARuntimeThatObeysTermLeavesNothingBehind) {
    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start());
    ASSERT_TRUE(launch) << launch.error();
    ASSERT_EQ(testing::child_processes().size(), 2u) << "the runtime and its watchdog";
    const pid_t pid = stub_.pid();
    EXPECT_TRUE(stop(supervisor));
    EXPECT_TRUE(stub_saw("term"));
    EXPECT_FALSE(testing::process_exists(pid));
    EXPECT_TRUE(testing::child_processes().empty()) << "the watchdog ended within its wait";
    EXPECT_TRUE(stop(supervisor)) << "the slot is empty now";
}

TEST_F(SupervisorTest, RuntimeThatIgnoresTermIsKilledAfterTheGrace) {
    auto o = options();
    // In this mode TERM has no effect, so the stop has to sit out the whole grace before it kills;
    // one second keeps the test short.
    o.stop_grace = 1s;
    RuntimeSupervisor supervisor(o);
    auto launch = start(supervisor, stub_start("ignore-term"));
    ASSERT_TRUE(launch) << launch.error();
    const pid_t pid = stub_.pid();
    EXPECT_TRUE(stop(supervisor));
    EXPECT_TRUE(stub_saw("term"));
    EXPECT_FALSE(testing::process_exists(pid));
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(SupervisorTest, RuntimeThatAlreadyEndedStopsWithoutError) {
    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start("exit-after-ready"));
    ASSERT_TRUE(launch) << launch.error();
    const pid_t pid = stub_.pid();
    // Reaped as soon as it exits, and its watchdog ends by itself once it is gone.
    ASSERT_TRUE(testing::eventually([&] { return !testing::process_exists(pid); }, 30s));
    // Without this wait the stop below could be what ends the watchdog, and the test would not
    // show that it ends unaided.
    ASSERT_TRUE(testing::eventually([] { return testing::child_processes().empty(); }, 30s));
    EXPECT_TRUE(stop(supervisor));
    EXPECT_FALSE(stub_saw("term"));
}

TEST_F(SupervisorTest, OfTwoStopsAtOnceOneTakesTheRecord) {
    RuntimeSupervisor supervisor(options());
    auto launch = start(supervisor, stub_start());
    ASSERT_TRUE(launch) << launch.error();
    auto &context = async::shared_runtime().context();
    // Both stops are spawned before either future is waited on, so they can overlap. One takes the
    // record and sends TERM; the other finds nothing left to stop, which counts as success.
    auto first = async::asio::co_spawn(context, supervisor.stop(), async::asio::use_future);
    auto second = async::asio::co_spawn(context, supervisor.stop(), async::asio::use_future);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    const auto events = stub_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "term"), 1);
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(SupervisorTest, StopEndsTheDeveloperBrowserOfTheRecordToo) {
    // The browser's stand-in has a watchdog of its own.
    testing::TempDir browser_dir;
    testing::StubRuntimeFiles browser_stub(browser_dir.path());
    auto browser = spawn_browser_stand_in(browser_stub);
    // Must come before the browser is moved into the start arguments, because the process id is
    // read from it here.
    auto watchdog = spawn_runtime_watchdog(async::shared_runtime().executor(), ::getpid(), *browser.pid());
    ASSERT_TRUE(watchdog) << watchdog.error();

    RuntimeSupervisor supervisor(options());
    auto start_args = stub_start();
    start_args.browser.emplace(BrowserProcess{std::move(browser), std::move(watchdog.value()), "http://127.0.0.1:1", "t"});
    auto launch = start(supervisor, std::move(start_args));
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(testing::child_processes().size(), 4u);
    EXPECT_TRUE(stop(supervisor));
    EXPECT_TRUE(stub_saw("term"));
    EXPECT_EQ(browser_stub.events(), std::vector<std::string>{"term"});
    EXPECT_TRUE(testing::child_processes().empty());
}

}  // namespace
}  // namespace quorix::runtime
