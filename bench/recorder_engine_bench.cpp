// The desktop's engine connection against the real engine:
//
//   build/bin/recorder_engine_bench [STARTS = 20] [REQUESTS = 1000]
//
// 1. Start to a ready connection: RecorderService::ensure_engine on a fresh data folder with the
//    veska-engine beside this program (the process start, the readiness line, engine.hello), then shutdown,
//    STARTS times.
// 2. The engine.health round trip through EngineConnection::request: REQUESTS requests one after another,
//    then REQUESTS requests from 8 tasks at once (REQUESTS / 8 each).
// Each prints the median, the 99th percentile and the slowest, in milliseconds.
#include "async_runtime/runtime.h"
#include "recorder_service/recorder_service.h"

#include <stdlib.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quorix::async::Task;
using quorix::recorder::EngineConnection;
using quorix::recorder::RecorderService;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char *what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
    std::printf("%-40s n=%-5zu median %8.3f ms   p99 %8.3f ms   max %8.3f ms\n", what, samples.size(), at(0.5), at(0.99),
                samples.back());
}

// `count` timed requests, one after another, on one task.
Task<std::vector<double>> timed_requests(std::shared_ptr<EngineConnection> connection, int count) {
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        const auto begin = Clock::now();
        auto reply = co_await connection->request("engine.health", nlohmann::json::object());
        samples.push_back(ms(Clock::now() - begin));
        if (!reply) {
            std::fprintf(stderr, "engine.health failed: %s\n", reply.error().c_str());
            std::exit(1);
        }
    }
    co_return samples;
}

}  // namespace

int main(int argc, char **argv) {
    const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 1000;
    ::unsetenv("QUORIX_VESKA_ENGINE");

    std::string pattern = (std::filesystem::temp_directory_path() / "recorder-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path root = pattern;
    quorix::async::Runtime runtime;
    quorix::recorder::RecorderOptions options;
    options.diagnostics = [](std::string_view) {};  // the engine's start-up lines would mix with the figures

    std::vector<double> start_samples;
    for (int i = 0; i < starts; ++i) {
        RecorderService service(root / std::to_string(i), options);
        const auto begin = Clock::now();
        auto connection = runtime.block_on(service.ensure_engine(nullptr));
        start_samples.push_back(ms(Clock::now() - begin));
        if (!connection) {
            std::fprintf(stderr, "start failed: %s\n", connection.error().c_str());
            return 1;
        }
        runtime.block_on(service.shutdown());
    }
    report("start to a ready connection", start_samples);

    RecorderService service(root / "requests", options);
    auto connection = runtime.block_on(service.ensure_engine(nullptr));
    if (!connection) return 1;
    runtime.block_on(timed_requests(*connection, 50));  // warm-up
    report("engine.health, sequential", runtime.block_on(timed_requests(*connection, requests)));

    std::vector<std::future<std::vector<double>>> tasks;
    for (int t = 0; t < 8; ++t)
        tasks.push_back(boost::asio::co_spawn(runtime.context(), timed_requests(*connection, requests / 8), boost::asio::use_future));
    std::vector<double> concurrent;
    for (auto &task : tasks) {
        auto samples = task.get();
        concurrent.insert(concurrent.end(), samples.begin(), samples.end());
    }
    report("engine.health, 8 concurrent", concurrent);

    runtime.block_on(service.shutdown());
    std::filesystem::remove_all(root);
    return 0;
}
