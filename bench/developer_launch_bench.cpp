// How long a developer launch takes with the stub runtime and the stub browser service: from the call to the
// returned launch (the opening stop finds nothing, the browser service starts and answers its first health
// poll, the computer-use service binds, the runtime starts, prints its ready line and answers the session
// check). Each launch is stopped before the next, outside the measured time. Prints every launch and the
// median of 20.
//
//   build/bin/developer_launch_bench [launches]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "async_runtime/runtime.h"
#include "runtime/supervisor.h"

int main(int argc, char **argv) {
    using namespace quorix;
    namespace fs = std::filesystem;
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    std::string root = (fs::temp_directory_path() / "quorix-developer-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::create_directories(fs::path(root) / "browsers");
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("QUORIX_QELM_RUNTIME", (fs::path(QUORIX_BIN_DIR) / "stub-qelm-runtime").c_str(), 1);
    ::setenv("QUORIX_BROWSER_SERVICE_RUNTIME", (fs::path(QUORIX_BIN_DIR) / "stub-browser-service").c_str(), 1);
    ::setenv("QUORIX_BROWSER_RUNTIME_ROOT", (fs::path(root) / "browsers").c_str(), 1);

    runtime::SupervisorOptions options;
    options.home_directory = [root] { return Result<fs::path>(fs::path(root)); };
    runtime::RuntimeSupervisor supervisor(options);
    std::vector<double> millis;
    for (int i = 0; i < launches; ++i) {
        computer::ComputerHost host;
        host.post_to_main = [](std::function<void()>) -> Status { return fail("no main thread in this benchmark"); };
        runtime::DeveloperLaunch request{std::move(host), {}, std::nullopt};
        const auto begin = std::chrono::steady_clock::now();
        auto launch = async::shared_runtime().block_on(supervisor.launch_developer(std::move(request)));
        const auto end = std::chrono::steady_clock::now();
        if (!launch) {
            std::fprintf(stderr, "launch %d failed: %s\n", i + 1, launch.error().c_str());
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        std::printf("launch %2d: %8.1f ms\n", i + 1, millis.back());
        auto stopped = async::shared_runtime().block_on(supervisor.stop());
        if (!stopped) std::fprintf(stderr, "stop: %s\n", stopped.error().c_str());
    }
    std::sort(millis.begin(), millis.end());
    const std::size_t n = millis.size();
    const double median = n % 2 ? millis[n / 2] : (millis[n / 2 - 1] + millis[n / 2]) / 2;
    std::printf("median of %zu launches: %.1f ms (min %.1f, max %.1f)\n", n, median, millis.front(), millis.back());
    fs::remove_all(root);
    return 0;
}
