/*
 * Runs small coroutines on a Runtime and checks what comes back to the test thread: pool results,
 * lock order, one-shot values and time limits. Each test builds its own Runtime, and block_on ties
 * the two sides together by holding the test thread until the task ends. Where order matters, the
 * test waits for an observable state, such as the mutex's queue length, before it goes on.
 */
#include "async_runtime/async_mutex.h"
#include "async_runtime/oneshot.h"
#include "async_runtime/runtime.h"
#include "async_runtime/timeout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quorix::async::AsyncMutex;
using quorix::async::OneShot;
using quorix::async::Runtime;
using quorix::async::Task;

namespace {

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesTheTask) {
    Runtime runtime({.workers = 2, .blocking_threads = 2});
    // The coroutine reads its captures through the closure, which is a temporary. It lives to the
    // end of this full expression, so it is still there when block_on returns.
    auto result = runtime.block_on([&]() -> Task<std::pair<bool, int>> {
        const auto worker = std::this_thread::get_id();
        std::thread::id blocking;
        int value = co_await runtime.run_blocking([&] {
            blocking = std::this_thread::get_id();
            return 42;
        });
        co_return std::pair{blocking != worker, value};
    }());
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, 42);
}

TEST(Runtime, CarriesResultsThatHaveNoDefaultValue) {
    struct NoDefault {
        explicit NoDefault(std::string v) : value(std::move(v)) {}
        std::string value;
    };
    Runtime runtime({.workers = 2, .blocking_threads = 2});
    auto from_pool = [&]() -> Task<NoDefault> {
        // A pool that default-constructed a result slot and assigned to it later would not compile
        // with this type.
        NoDefault made = co_await runtime.run_blocking([] { return NoDefault(std::string(100, 'x')); });
        co_return made;
    };
    EXPECT_EQ(runtime.block_on(from_pool()).value, std::string(100, 'x'));
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
    Runtime runtime({.workers = 4});
    AsyncMutex mutex;
    // The test holds the lock first, so the three waiters must queue.
    auto first = runtime.block_on(mutex.lock());
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::future<void>> done;
    auto waiter = [&](int i) -> Task<void> {  // parameters live in the coroutine frame; captures would not
        auto guard = co_await mutex.lock();
        std::lock_guard lock(order_mutex);
        order.push_back(i);
    };
    for (int i = 0; i < 3; ++i) {
        // Each waiter is queued before the next one starts, so arrival order is 0, 1, 2.
        done.push_back(boost::asio::co_spawn(runtime.context(), waiter(i), boost::asio::use_future));
        while (mutex.waiting() < static_cast<std::size_t>(i) + 1) std::this_thread::yield();
    }
    // One release starts the chain: each waiter's guard passes the lock on when its coroutine
    // ends. The futures are drained before order is read without its mutex.
    first.release();
    for (auto &f : done) f.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(AsyncMutex, AWaiterAbandonedByATimeLimitNeitherKeepsTheLockNorItsPlace) {
    Runtime runtime({.workers = 2});
    AsyncMutex mutex;
    auto held = runtime.block_on(mutex.lock());
    bool got = runtime.block_on(quorix::async::with_timeout(
        [&]() -> Task<void> { auto guard = co_await mutex.lock(); }(), 30ms));
    EXPECT_FALSE(got);
    held.release();
    // This succeeds only if the timed-out waiter neither took the released lock nor still stands
    // in the queue for it.
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(OneShot, DeliversAValueFromAnotherThreadOrNoneWhenTheSenderGoes) {
    Runtime runtime({.workers = 2});
    OneShot<std::string> shot(runtime.executor());
    // The send may run before or after receive starts waiting; the value must arrive either way.
    std::thread sender([s = shot.sender()]() mutable { s.send("hello"); });
    EXPECT_EQ(runtime.block_on(shot.receive()), std::optional<std::string>("hello"));
    sender.join();

    OneShot<int> dropped(runtime.executor());
    { auto s = dropped.sender(); }
    // The only sender is already destroyed, so receive must finish empty instead of waiting.
    EXPECT_EQ(runtime.block_on(dropped.receive()), std::nullopt);
}

TEST(Timeout, ATaskThatFinishesInTimeKeepsItsValue) {
    Runtime runtime({.workers = 2});
    auto quick = runtime.block_on(quorix::async::with_timeout([]() -> Task<int> { co_return 7; }(), 1s));
    EXPECT_EQ(quick, std::optional<int>(7));
    auto slow = runtime.block_on(quorix::async::with_timeout(
        []() -> Task<int> {
            co_await quorix::async::sleep_for(10s);
            co_return 1;
        }(),
        20ms));
    EXPECT_EQ(slow, std::nullopt);
}

}  // namespace
