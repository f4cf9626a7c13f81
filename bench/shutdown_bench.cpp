// The orderly shutdown's time: from a close request of the main window (the window manager's, as a user's
// click on the close button makes it) to the process's exit, as the median of 10 runs, with nothing running
// and with the stub runtime running. Each run is a fresh process of the shutdown tests' probe (the
// application on its own wiring, which starts the stub through the runtime supervisor as a launch does),
// with its own data folder; the request is made once the main page has loaded (and the runtime is ready).
//
// Needs a display with a window manager and a session bus, as the application does:
//   WITH_DISPLAY_WM=1 tests/facilities/with-keyring tests/facilities/with-display build/bin/shutdown_bench
#include "child_process.h"
#include "shell_support/x_display.h"
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veska::test::ChildProcess;

constexpr int kRuns = 10;
constexpr auto kLimit = 60s;

bool said(ChildProcess &probe, const std::string &wanted) {
    for (;;) {
        quorix::Result<std::string> line = probe.read_line(kLimit);
        if (!line) return false;
        if (*line == wanted) return true;
    }
}

// One run: milliseconds from the close request to the exit, or a negative value when the run failed.
double one_run(bool with_runtime) {
    quorix::testing::TempDir dir;
    veska::test::SpawnOptions options;
    options.program = fs::path(QUORIX_BIN_DIR) / "desktop_shutdown_probe";
    options.working_dir = dir.path();
    options.env = {{"XDG_DATA_HOME", (dir / "share").string()},
                   {"QUORIX_QELM_RUNTIME", (fs::path(QUORIX_BIN_DIR) / "stub-qelm-runtime").string()}};
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) {
        std::fprintf(stderr, "%s\n", spawned.error().c_str());
        return -1;
    }
    ChildProcess &probe = *spawned.value();
    if (!said(probe, "load main quorix://localhost/index.html")) return -1;
    if (with_runtime && (!probe.send_line("runtime") || !said(probe, "runtime ready"))) return -1;
    const Window main = quorix::shell::testing::wait_for_window(probe.pid(), "Quorix", kLimit);
    if (main == 0) return -1;

    const auto asked = std::chrono::steady_clock::now();
    quorix::shell::testing::request_close(main);
    std::optional<veska::test::ExitStatus> status = probe.wait(kLimit);
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (!status || status->signalled || status->code != 0) {
        std::fprintf(stderr, "the probe did not end cleanly: %s\n", probe.stderr_text().c_str());
        return -1;
    }
    return elapsed;
}

bool measure(const char *what, bool with_runtime) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const double ms = one_run(with_runtime);
        if (ms < 0) {
            std::fprintf(stderr, "%s: run %d failed\n", what, i + 1);
            return false;
        }
        std::printf("%s, run %2d: %7.1f ms\n", what, i + 1, ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
    std::printf("close request to exit, %s: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", what, median,
                times.front(), times.back(), kRuns);
    return true;
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run inside tests/facilities/with-keyring tests/facilities/with-display (WITH_DISPLAY_WM=1)\n");
        return 2;
    }
    if (!measure("nothing running", false)) return 1;
    if (!measure("stub runtime running", true)) return 1;
    return 0;
}
