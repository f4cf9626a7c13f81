#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "clock/utc_clock.h"
#include "server/runtime.h"

namespace veska::server {
namespace {

using namespace std::chrono_literals;

// Declared first: it must make the first calls of this process.
TEST(Runtime, ConcurrentFirstCallsShareOneRuntime) {
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<boost::asio::thread_pool *> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &runtime();
        });
    for (auto &t : threads) t.join();
    for (auto *pool : seen) EXPECT_EQ(pool, seen.front());
}

TEST(Runtime, BlockOnRunsOnThePoolAndReturnsTheResult) {
    auto caller = std::this_thread::get_id();
    EXPECT_NE(block_on(runtime(), [] { return std::this_thread::get_id(); }), caller);

    // A coroutine with a timer runs to completion on the pool.
    int value = block_on(runtime(), []() -> boost::asio::awaitable<int> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return 42;
    });
    EXPECT_EQ(value, 42);

    EXPECT_THROW(block_on(runtime(), []() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(UtcClock, MillisecondsSinceTheEpoch) {
    using std::chrono::system_clock;
    struct Case {
        const char *name;
        system_clock::time_point at;
        std::int64_t ms;
    };
    const Case cases[] = {
        {"the epoch", system_clock::time_point{}, 0},
        {"one nanosecond before the epoch", system_clock::time_point{} - 1ns, 0},
        {"1969", system_clock::time_point{} - 24h * 365, 0},
        {"truncated", system_clock::time_point{} + 1999999ns, 1},
        {"2023-11-14T22:13:20.123Z", system_clock::time_point{} + 1700000000123ms, 1700000000123},
    };
    for (const auto &c : cases) EXPECT_EQ(clock::utc_ms_at(c.at), c.ms) << c.name;
}

}  // namespace
}  // namespace veska::server
