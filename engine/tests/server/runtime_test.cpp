#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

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
