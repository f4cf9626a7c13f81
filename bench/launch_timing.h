// The measuring loop of the launch benchmarks: `launch` timed from the call to its result, `stop` after each
// outside the measured time; every launch printed, then the median, the minimum and the maximum.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace quorix::bench {

// 0 when every launch succeeded; 1 at the first failure (its error printed).
template <class Launch, class Stop>
int time_launches(int launches, Launch launch, Stop stop) {
    std::vector<double> millis;
    for (int i = 0; i < launches; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto result = launch();
        const auto end = std::chrono::steady_clock::now();
        if (!result) {
            std::fprintf(stderr, "launch %d failed: %s\n", i + 1, result.error().c_str());
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        std::printf("launch %2d: %8.1f ms\n", i + 1, millis.back());
        auto stopped = stop();
        if (!stopped) std::fprintf(stderr, "stop: %s\n", stopped.error().c_str());
    }
    std::sort(millis.begin(), millis.end());
    const std::size_t n = millis.size();
    const double median = n % 2 ? millis[n / 2] : (millis[n / 2 - 1] + millis[n / 2]) / 2;
    std::printf("median of %zu launches: %.1f ms (min %.1f, max %.1f)\n", n, median, millis.front(), millis.back());
    return 0;
}

}  // namespace quorix::bench
