// What the computer-use benchmarks share: timing and reporting, a window of another process
// (quorix-x11-test-window), and the server on this display with its address and headers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "computer_service/computer_server.h"
#include "main_thread.h"
#include "x11_windows/x11_window_system.h"

namespace quorix::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// One line: the median, best and worst of the runs.
inline void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %8.2f ms, best %8.2f ms, worst %8.2f ms (%zu runs)\n", what, ms[ms.size() / 2],
                ms.front(), ms.back(), ms.size());
}

// A window of another process with these arguments; its process and window number.
struct BenchWindow {
    std::unique_ptr<veska::test::ChildProcess> process;
    unsigned long id = 0;
};
inline Result<BenchWindow> open_window(std::vector<std::string> args) {
    veska::test::SpawnOptions options;
    options.program = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-x11-test-window";
    options.args = std::move(args);
    auto child = veska::test::ChildProcess::spawn(options);
    if (!child) return fail(child.error());
    auto line = (*child)->read_line(std::chrono::seconds(20));
    if (!line) return fail("the window did not open: " + line.error());
    return BenchWindow{std::move(*child), std::stoul(*line)};
}

// The server on this display with the default options.
class BenchServer {
public:
    Status launch() {
        computer::ComputerHost host;
        host.windows = std::make_shared<x11::X11WindowSystem>();
        host.post_to_main = main_thread_.poster();
        auto launched = async::shared_runtime().block_on(computer::launch_computer_server(std::move(host)));
        if (!launched) return fail(launched.error());
        server_.emplace(std::move(launched.value()));
        return {};
    }
    ~BenchServer() {
        if (server_) async::shared_runtime().block_on(server_->stop());
    }

    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(server_->url().substr(server_->url().rfind(':') + 1)));
    }
    // The bearer token and the JSON content type, as header lines.
    std::string headers() const {
        return "Authorization: Bearer " + server_->token() + "\r\nContent-Type: application/json\r\n";
    }

private:
    testing::TestMainThread main_thread_;
    std::optional<computer::ComputerServer> server_;
};

}  // namespace quorix::bench
