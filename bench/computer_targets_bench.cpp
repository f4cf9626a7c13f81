// Time of GET /v1/targets on the computer-use server with 20 windows of other processes open, each request
// on a new loopback connection as a client would make it; and, for comparison, the X11 listing alone.
// Run under tests/facilities/with-display with WITH_DISPLAY_WM=1 (the window list comes from openbox).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "computer_service/computer_server.h"
#include "computer_service/targets.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "x11_windows/x11_window_system.h"

namespace {

// The number of windows opened and also the number of targets the last reply must list for a zero
// exit status.
constexpr int kWindows = 20;
constexpr int kRounds = 100;

// Takes the samples by value, so sorting leaves the caller's vector in run order. The vector must
// not be empty. For an even count the median is the upper of the two middle values: with 100 runs
// it is ms[50], the 51st smallest.
void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, worst %.2f ms, best %.2f ms (%zu runs)\n", what, ms[ms.size() / 2], ms.back(),
                ms.front(), ms.size());
}

}  // namespace

int main() {
    // Holds the child handles until main returns, so they outlast both measuring loops.
    std::vector<std::unique_ptr<veska::test::ChildProcess>> clients;
    for (int i = 0; i < kWindows; ++i) {
        veska::test::SpawnOptions options;
        options.program = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-x11-test-window";
        options.args = {"--width", "320", "--height", "240", "--title", "Bench window " + std::to_string(i), "--class",
                        i % 2 ? "BenchOdd" : "BenchEven"};
        auto child = veska::test::ChildProcess::spawn(options);
        // Waits up to 20 s for the child's first output line, which is taken as the sign that its
        // window is open; the next child starts only after that.
        if (!child || !(*child)->read_line(std::chrono::seconds(20))) {
            std::fprintf(stderr, "computer_targets_bench: window %d did not open\n", i);
            return 1;
        }
        clients.push_back(std::move(*child));
    }

    quorix::testing::TestMainThread main_thread;
    auto &runtime = quorix::async::shared_runtime();
    auto windows = std::make_shared<quorix::x11::X11WindowSystem>();
    quorix::computer::ComputerHost host;
    // Copied rather than moved, because the second loop lists through the same window system
    // object.
    host.windows = windows;
    host.post_to_main = main_thread.poster();
    auto server = runtime.block_on(quorix::computer::launch_computer_server(std::move(host)));
    if (!server) {
        std::fprintf(stderr, "computer_targets_bench: %s\n", server.error().c_str());
        return 1;
    }
    // The port is the number after the last colon: a URL ending in ":43121" gives 43121.
    const auto port = static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
    const std::string request =
        quorix::testing::get_request("/v1/targets", "Authorization: Bearer " + server->token() + "\r\n");

    std::vector<double> http_ms;
    std::size_t listed = 0;
    for (int i = 0; i < kRounds + 5; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto reply = quorix::testing::http_exchange(port, request);
        // The clock stops before the status check and the JSON parsing, so neither counts towards
        // the request time.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "computer_targets_bench: %s\n", reply ? reply->body().c_str() : reply.error().c_str());
            return 1;
        }
        // Overwritten in each round, so the count printed and checked at the end is that of the
        // last reply.
        listed = nlohmann::json::parse(reply->body())["targets"].size();
        // Of the 105 requests, rounds 0 to 4 are dropped and 100 samples remain, as many as the
        // listing loop takes.
        if (i >= 5) http_ms.push_back(ms);  // the first few warm up the connections and caches
    }
    std::vector<double> listing_ms;
    for (int i = 0; i < kRounds; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto targets = quorix::computer::list_visible_windows(*windows);
        listing_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (!targets) return 1;
    }
    runtime.block_on(server->stop());

    std::printf("%zu targets listed with %d windows open\n", listed, kWindows);
    report("GET /v1/targets", http_ms);
    report("X11 listing alone", listing_ms);
    // The match is exact: one further listed window, 21 instead of 20, makes the run fail just as
    // a missing one does, though the timings are still printed.
    return listed == static_cast<std::size_t>(kWindows) ? 0 : 1;
}
