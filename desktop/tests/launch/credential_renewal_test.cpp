// The background credential renewal, in process: the real supervisor starting the stub runtime, the fake
// workspace service, an in-memory secret store, and a clock the test moves (one test keeps the real clock
// with a short interval).
#include "credential_renewal/credential_renewal.h"

#include "async_runtime/runtime.h"
#include "async_runtime/timeout.h"
#include "launch_fixture.h"
#include "wait_until.h"

#include "../keychain/memory_secret_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <mutex>

namespace quorix::desktop::renewal {
namespace {

using namespace std::chrono_literals;
using quorix::testing::Answer;
using quorix::testing::Gate;
using quorix::testing::Pause;
using testing::kRefreshPath;

// Runs the renewal task as a coroutine on the shared runtime while the test's thread steers it
// from outside. start_task passes in a ManualClock, which logs each wait the task begins; since
// the next wait begins after a pass has ended, counting waits tells the test when it may look at
// results. next_tick moves the clock one interval and waits for that sign. Results are then read
// from the fake service's requests, the secret store, the runtime's credentials file and the
// printed error lines. The task must have ended before the fixture's members go away, which the
// destructor sees to.
constexpr auto kLongWait = 60s;

// An application with the shared state and no windows.
class HeadlessApp final : public shell::AppHandle {
public:
    // Operations that need a window fail and do not pretend to succeed, so a renewal that came to
    // depend on one would show it.
    Status create_window(const shell::WindowSettings &) override { return no_windows(); }
    bool has_window(std::string_view) const override { return false; }
    std::vector<std::string> window_labels() const override { return {}; }
    Status show_window(std::string_view) override { return no_windows(); }
    Status focus_window(std::string_view) override { return no_windows(); }
    Status close_window(std::string_view) override { return no_windows(); }
    Status navigate(std::string_view, std::string_view) override { return no_windows(); }
    Result<std::string> page_address(std::string_view) const override { return fail(std::string("no windows")); }
    Status set_close_handler(std::string_view, shell::CloseHandler) override { return no_windows(); }
    void exit(int) override {}
    shell::CookieStore &cookies() override { return cookies_; }
    void emit_to(std::string_view, std::string_view, const nlohmann::json &) override {}
    void emit_all(std::string_view, const nlohmann::json &) override {}

private:
    class NoCookies final : public shell::CookieStore {
        async::Task<Status> install(shell::Cookie) override { co_return fail(std::string("no cookies")); }
        async::Task<Result<std::vector<shell::Cookie>>> all() override { co_return std::vector<shell::Cookie>{}; }
    };
    static Status no_windows() { return fail(std::string("no windows")); }
    NoCookies cookies_;
};

// A clock that moves only when the test moves it. Each wait of the task is noted with the instant it waits
// for and the clock's reading when it began.
class ManualClock {
public:
    // A wait whose began is later than its due was already overdue when the task reached it, for
    // example due at 60 s and begun at 150 s.
    struct Wait {
        Clock::time_point due;
        Clock::time_point began;
    };

    // The task reads the clock on a runtime thread while the test moves it from its own, so each
    // access takes the mutex.
    Clock::time_point now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(Clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    async::Task<void> wait_until(Clock::time_point due) {
        {
            // The wait is logged before the time is looked at, so one that is already due is
            // counted too. The inner block must close before the loop: now() takes the same mutex,
            // which is not recursive, and a lock held across co_await would block the test from
            // moving the clock.
            std::lock_guard lock(mutex_);
            waits_.push_back({due, now_});
        }
        while (now() < due) co_await async::sleep_for(1ms);
    }
    // Returns a copy, so the test can walk through it while the task goes on adding waits.
    std::vector<Wait> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    // True once the task has begun its `count`-th wait: every pass before it has ended.
    bool reached_wait(std::size_t count) const {
        // Polls in real time and answers false after kLongWait. The count covers every wait since
        // the clock was made, including those of an earlier task on the same clock.
        return quorix::testing::wait_until([&] { return waits().size() >= count; }, kLongWait);
    }

private:
    mutable std::mutex mutex_;
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
    std::vector<Wait> waits_;
};

class RenewalTest : public ::testing::Test, protected testing::LaunchFixture {
protected:
    // The task is handed app_ and not state_, so the state is registered with the app before any
    // test can start the task.
    RenewalTest() { EXPECT_TRUE(app_.manage(state_)); }
    ~RenewalTest() override {
        // The task goes first, while the supervisor and the app it works with still exist; the
        // runtimes are stopped after that, when no pass can be using them.
        end_task();
        (void)async::shared_runtime().block_on(supervisor_->stop());
    }

    // The task on the manual clock (or, with `interval`, on the real one).
    void start_task(std::optional<Clock::duration> interval = std::nullopt) {
        // With an interval given, now and wait_until keep their defaults and the manual clock logs
        // nothing, so reached_wait and next_tick are of no use to such a test.
        RenewalOptions options;
        options.error_fd = errors_fd_;
        if (interval) {
            options.interval = *interval;
        } else {
            // The lambdas hold their own shared_ptr, so the clock lives as long as the options
            // that the coroutine keeps.
            options.now = [clock = clock_] { return clock->now(); };
            options.wait_until = [clock = clock_](Clock::time_point due) { return clock->wait_until(due); };
        }
        task_ = async::asio::co_spawn(async::shared_runtime().context(),
                                      run_workspace_credential_renewal(app_, std::move(options)), async::asio::use_future);
    }
    bool task_ended(std::chrono::milliseconds limit = kLongWait) {
        // Calling wait_for on a future without a task is undefined, hence the valid() check first;
        // a task that was not started counts as not ended.
        return task_.valid() && task_.wait_for(limit) == std::future_status::ready;
    }
    void end_task() {
        if (!task_.valid()) return;
        // The flag is set before the clock moves. The other way round, the task could wake and run
        // one more pass before it saw the shutdown. A day is far more than one interval, so
        // whatever the task is waiting for falls due.
        state_->shutdown_state->store(kShuttingDown);
        clock_->advance(std::chrono::hours(24));
        EXPECT_TRUE(task_ended()) << "the task did not end after the shutdown began";
    }
    // Moves the manual clock to the next tick and waits until its pass has ended.
    void next_tick() {
        // Counted before the clock moves, as the new wait could otherwise be in the count already
        // and the test would look for one too many. The task must be idle in a wait when this is
        // called: with 2 waits logged, the pass runs and the third wait marks its end.
        const std::size_t waits = clock_->waits().size();
        clock_->advance(60s);
        ASSERT_TRUE(clock_->reached_wait(waits + 1));
    }

    void save(const std::vector<profiles::DesktopProfile> &saved) {
        // Starts from an empty store, so the file afterwards holds exactly the given profiles and
        // not those of an earlier save.
        profiles::ProfileStore store;
        store.profiles = saved;
        ASSERT_TRUE(store.save(profiles_path()));
    }
    void store_tokens(const profiles::DesktopProfile &p, const std::string &access) {
        ASSERT_TRUE(keychain_.set_token(p.id, access));
        ASSERT_TRUE(keychain_.set_refresh_token(p.id, "stored_refresh"));
    }
    void launch(const profiles::DesktopProfile &p, const std::string &token) {
        auto launched = async::shared_runtime().block_on(
            supervisor_->launch_quorix(runtime::ProfileLaunch{p, token, {p}, std::nullopt}));
        ASSERT_TRUE(launched) << launched.error();
    }
    // A due profile with its tokens stored and its runtime running on the stored token.
    profiles::DesktopProfile running_due_profile() {
        // A profile made with 5 minutes counts as due for renewal in these tests, one made with 2
        // hours as fresh. The token stored and the token launched with are the same, so the secret
        // store and the runtime agree at the start.
        const profiles::DesktopProfile due = profile(5min);
        save({due});
        store_tokens(due, "qrx_stored_1");
        launch(due, "qrx_stored_1");
        return due;
    }
    // A dash stands for no stored token, so a missing one shows up as a failed comparison.
    std::string stored_token(const std::string &id) const { return keychain_.get_token(id).value().value_or("-"); }

    keychain::Keychain keychain_{std::make_shared<quorix::testing::MemorySecretStore>()};
    // Members are built in the order declared, and state_ below takes the app, the keychain and
    // the supervisor, so it has to come after all three.
    std::shared_ptr<runtime::RuntimeSupervisor> supervisor_ =
        std::make_shared<runtime::RuntimeSupervisor>(supervisor_options());
    HeadlessApp app_;
    std::shared_ptr<DesktopState> state_ = make_state(app_, keychain_, supervisor_);
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    // A future from use_future does not wait in its destructor, unlike one from std::async, so
    // end_task has to do the waiting.
    std::future<void> task_;
};

TEST_F(RenewalTest, NoRuntimeADeveloperRuntimeAndAFreshCredentialAskNothing) {
    const profiles::DesktopProfile due = profile(5min);
    const profiles::DesktopProfile fresh = profile(2h, "fresh-works");
    save({due, fresh});
    store_tokens(due, "qrx_due_1");
    store_tokens(fresh, "qrx_fresh_1");

    start_task();
    // The first wait is the tick due at the start, the second begins after that tick's pass. Two
    // waits therefore mean one pass has ended, here with no runtime running.
    ASSERT_TRUE(clock_->reached_wait(2)) << "the first tick is at once";

    // A runtime without a credentials file, as developer mode starts it.
    auto port = runtime::available_loopback_port();
    ASSERT_TRUE(port);
    runtime::RuntimeStart developer;
    developer.profile_name = "quorix-developer";
    developer.profile_id = "developer";
    developer.port = *port;
    developer.working_dir = dir_.path();
    auto started = async::shared_runtime().block_on(supervisor_->spawn_runtime(std::move(developer)));
    ASSERT_TRUE(started) << started.error();
    next_tick();

    launch(fresh, "qrx_fresh_1");
    const std::string file_before = quorix::testing::read_bytes(credentials_file(fresh.id));
    next_tick();

    // Covers all three passes. The due profile was not renewed because its own runtime was not
    // running, and the fresh one was running but not due.
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_EQ(quorix::testing::read_bytes(credentials_file(fresh.id)), file_before);
    EXPECT_EQ(stored_token(due.id), "qrx_due_1");
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(RenewalTest, ADueCredentialIsRenewedOnceAndReachesTheRunningRuntime) {
    const profiles::DesktopProfile due = running_due_profile();
    ASSERT_TRUE(file_holds(due.id, "qrx_stored_1"));

    start_task();
    ASSERT_TRUE(clock_->reached_wait(2));
    EXPECT_EQ(refreshes(), 1u);
    // The new token is read back and not spelled out, so the next checks compare the secret store
    // with the credentials file directly.
    const std::string renewed = stored_token(due.id);
    EXPECT_NE(renewed, "qrx_stored_1");
    EXPECT_TRUE(file_holds(due.id, renewed)) << quorix::testing::read_bytes(credentials_file(due.id));

    // The next tick finds the credential current.
    next_tick();
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(RenewalTest, ARefusedRenewalIsPrintedAtEveryTick) {
    running_due_profile();
    fake_.always("POST", kRefreshPath, Answer::json(401, R"({"error":"unauthorized"})"));

    // On the real clock with a short interval, so the test polls the printed lines and not the
    // waits.
    start_task(20ms);
    const std::string line =
        "quorix: automatic workspace renewal failed: Quorix workspace renewal returned HTTP 401 Unauthorized; "
        "reconnect this workspace once";
    ASSERT_TRUE(quorix::testing::wait_until([&] { return error_lines().size() >= 3; }, kLongWait));
    // The lines and requests are compared after the task has ended, when neither number can still
    // grow.
    state_->shutdown_state->store(kShuttingDown);
    ASSERT_TRUE(task_ended());
    const std::vector<std::string> lines = error_lines();
    for (const std::string &printed : lines) EXPECT_EQ(printed, line);
    EXPECT_EQ(refreshes(), lines.size()) << "one line per refused refresh";
}

TEST_F(RenewalTest, ARuntimeRelaunchedForAnotherProfileDuringTheRenewalIsLeftAlone) {
    const profiles::DesktopProfile due = running_due_profile();
    const profiles::DesktopProfile other = profile(2h, "other-works");
    save({due, other});
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::envelope(testing::workspace_grant("qrx_renewed_9"));
    // The answer is held back before its headers, which leaves the renewal half done while the
    // runtime is replaced under it.
    held.before_headers = Pause{.gate = gate};
    fake_.script("POST", kRefreshPath, held);

    start_task();
    // The request has arrived, so the pass has already picked the due profile before the other one
    // is launched.
    ASSERT_TRUE(fake_.wait_for_requests(1, kLongWait));
    launch(other, "qrx_other_1");
    // Taken before the gate opens, so a write by the resumed renewal would show as a difference.
    const std::string other_file = quorix::testing::read_bytes(credentials_file(other.id));
    gate->open();
    ASSERT_TRUE(clock_->reached_wait(2));
    EXPECT_EQ(stored_token(due.id), "qrx_renewed_9") << "the renewal itself is kept";
    EXPECT_EQ(quorix::testing::read_bytes(credentials_file(other.id)), other_file);
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(RenewalTest, OnceTheShutdownBeganTheNextTickEndsTheTaskWithoutAPass) {
    running_due_profile();
    state_->shutdown_state->store(kShuttingDown);
    start_task();
    ASSERT_TRUE(task_ended());
    // The task logs its first tick and ends there, with no second wait and no request.
    EXPECT_EQ(clock_->waits().size(), 1u);
    EXPECT_EQ(refreshes(), 0u);

    // Set while the task waits: it ends at that tick.
    state_->shutdown_state->store(kRunning);
    fake_.always("POST", kRefreshPath, Answer::json(401, R"({"error":"unauthorized"})"));
    start_task();
    // The log carries over from the first task: its 1 wait plus the first tick and the following
    // wait of the second task make 3, so one pass has ended.
    ASSERT_TRUE(clock_->reached_wait(3));
    ASSERT_EQ(refreshes(), 1u);
    state_->shutdown_state->store(kShuttingDown);
    clock_->advance(60s);
    ASSERT_TRUE(task_ended());
    EXPECT_EQ(refreshes(), 1u);
    // Still 3, so the task ended at the tick it was waiting for and did not begin another wait.
    EXPECT_EQ(clock_->waits().size(), 3u);
}

TEST_F(RenewalTest, TicksThatFellDueDuringALongPassFollowAtOnceOnTheirSchedule) {
    running_due_profile();
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::envelope(testing::workspace_grant("qrx_renewed_9"));
    held.before_headers = Pause{.gate = gate};
    fake_.script("POST", kRefreshPath, held);

    start_task();
    ASSERT_TRUE(fake_.wait_for_requests(1, kLongWait));
    // The due time of the first tick is the origin of the schedule; the later ticks are expected
    // at 60, 120 and 180 s after it.
    const Clock::time_point start = clock_->waits().at(0).due;
    clock_->advance(150s);  // two and a half intervals
    gate->open();
    // At 150 s the ticks of 60 and 120 s are overdue and run at once; the fourth wait, for 180 s,
    // is the first that really waits.
    ASSERT_TRUE(clock_->reached_wait(4));
    const std::vector<ManualClock::Wait> waits = clock_->waits();
    ASSERT_EQ(waits.size(), 4u) << "the tick at 180 s is not due yet";
    // The ticks keep to the fixed schedule. Counted from the end of the long pass, the second
    // would be due at 210 s and not at 60 s.
    for (std::size_t tick = 0; tick < waits.size(); ++tick) EXPECT_EQ(waits[tick].due, start + tick * 60s) << tick;
    // The overdue ticks were due when the task reached them: they completed without the clock moving.
    EXPECT_EQ(waits[1].began, start + 150s);
    EXPECT_EQ(waits[2].began, start + 150s);
    EXPECT_EQ(refreshes(), 1u) << "the passes of the overdue ticks found the credential current";
}

TEST_F(RenewalTest, ATokenTheRuntimeDidNotReceiveIsDeliveredAtALaterPass) {
    const profiles::DesktopProfile due = running_due_profile();
    // Our own staging name beside the file: the atomic write refuses to stage over it.
    const std::filesystem::path leftover =
        credentials_file(due.id).string() + "." + std::to_string(::getpid()) + ".tmp";
    // The task runs in this process, so getpid() gives the same number as in the staging name. The
    // file makes the delivery to the runtime fail while the renewal itself can succeed.
    quorix::testing::write_bytes(leftover, "left over");

    start_task();
    ASSERT_TRUE(clock_->reached_wait(2));
    const std::string renewed = stored_token(due.id);
    // The renewed token is in the secret store although the runtime's file could not be written,
    // so the two now differ until a later pass brings them together.
    ASSERT_NE(renewed, "qrx_stored_1");
    const std::string line = "quorix: could not update the live workspace credential: Could not stage the Quorix "
                             "runtime credentials: File exists";
    EXPECT_EQ(error_lines(), std::vector<std::string>{line});
    next_tick();
    EXPECT_EQ(error_lines(), std::vector<std::string>(2, line)) << "one line per failed pass";
    EXPECT_TRUE(file_holds(due.id, "qrx_stored_1"));

    std::filesystem::remove(leftover);
    // This pass asks the service for nothing: it writes the token that is already stored, as the
    // unchanged refresh count below confirms.
    next_tick();
    EXPECT_TRUE(file_holds(due.id, renewed));
    EXPECT_EQ(error_lines().size(), 2u);
    EXPECT_EQ(refreshes(), 1u) << "the token delivered late is the one already renewed";

    // Delivered: the next pass writes nothing, so a new obstacle goes unnoticed.
    quorix::testing::write_bytes(leftover, "left over");
    next_tick();
    EXPECT_EQ(error_lines().size(), 2u);
    std::filesystem::remove(leftover);
}

}  // namespace
}  // namespace quorix::desktop::renewal
