// How the desktop program ends, from the outside: a close of the main window, Ctrl+Q and SIGTERM lead to one
// shutdown that stops the workspace runtime (the stub) and the engine (the fake) before the process exits
// with status 0. The probe is the same application with the stub started through its supervisor; it writes
// "desktop exit {status}" into the stub's event file after the run, so one file shows the order of the two.
#include "child_process.h"
#include "fake_engine.h"
#include "processes.h"
#include "shell_support/x_display.h"
#include "stub_runtime.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace shell::testing;
using quorix::testing::eventually;
using quorix::testing::process_exists;
using quorix::testing::StubRuntimeFiles;
using quorix::testing::TempDir;
using veska::test::ChildProcess;
using veska::test::ExitStatus;

constexpr auto kLimit = 60s;

using Environment = std::map<std::string, std::optional<std::string>>;

class Shutdown : public ::testing::Test {
protected:
    // The probe (or the program), with its own data folder, the stub as its runtime and the stub's files here.
    std::unique_ptr<ChildProcess> start(const char *program, Environment extra = {}) {
        veska::test::SpawnOptions options;
        options.program = program;
        options.working_dir = dir_.path();
        options.env = {{"XDG_DATA_HOME", (dir_ / "share").string()},
                       {"QUORIX_QELM_RUNTIME", quorix::testing::stub_runtime_program().string()},
                       {"SHUTDOWN_PROBE_EXIT_LOG", stub_.events_path().string()}};
        for (const auto &[name, value] : stub_.environment()) options.env[name] = value;
        for (const auto &[name, value] : extra) options.env[name] = value;
        Result<std::unique_ptr<ChildProcess>> child = ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error();
        return child ? std::move(child).value() : nullptr;
    }

    // Reads up to the line `wanted`. A line saying that a step failed ends the wait at once and is the
    // failure's message, so a failed start is reported as such rather than as a silence.
    static ::testing::AssertionResult said(ChildProcess &probe, const std::string &wanted) {
        for (;;) {
            Result<std::string> line = probe.read_line(kLimit);
            if (!line) return ::testing::AssertionFailure() << "no \"" << wanted << "\": " << line.error();
            if (*line == wanted) return ::testing::AssertionSuccess();
            if (line->find(" failed: ") != std::string::npos) return ::testing::AssertionFailure() << *line;
        }
    }
    // The next line that starts with `prefix`, without it.
    static std::string answer(ChildProcess &probe, const std::string &prefix) {
        for (;;) {
            Result<std::string> line = probe.read_line(kLimit);
            if (!line) return "(no answer: " + line.error() + ")";
            if (line->starts_with(prefix)) return line->substr(prefix.size());
        }
    }

    // The probe with its main page loaded and the stub runtime ready.
    std::unique_ptr<ChildProcess> probe_with_runtime(Environment extra = {}) {
        auto probe = start(SHUTDOWN_PROBE, std::move(extra));
        if (!probe) return nullptr;
        EXPECT_TRUE(said(*probe, "load main quorix://localhost/index.html")) << probe->stderr_text();
        EXPECT_TRUE(probe->send_line("runtime"));
        EXPECT_TRUE(said(*probe, "runtime ready")) << probe->stderr_text();
        return probe;
    }

    // The program's child processes that run this command line (its arguments joined by blanks).
    static std::vector<pid_t> children_running(pid_t pid, const std::string &command) {
        std::vector<pid_t> found;
        for (pid_t child : quorix::testing::child_processes_of(pid)) {
            std::string line = quorix::testing::read_bytes("/proc/" + std::to_string(child) + "/cmdline");
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (line.find(command) != std::string::npos) found.push_back(child);
        }
        return found;
    }

    // The program's standard error without blank lines and the accessibility bridge's complaints about the test
    // session's missing accessibility bus, which GTK and WebKit print now and then under load.
    static std::vector<std::string> error_lines(ChildProcess &program) {
        std::vector<std::string> out;
        std::istringstream text(program.stderr_text());
        for (std::string line; std::getline(text, line);) {
            if (line.empty() || line.find("accessibility bus") != std::string::npos ||
                line.find("a11y bus") != std::string::npos)
                continue;
            out.push_back(line);
        }
        return out;
    }

    // Waits for the program's end, which must be an exit with status 0.
    static ::testing::AssertionResult ends_with_status_zero(ChildProcess &program) {
        std::optional<ExitStatus> status = program.wait(kLimit);
        if (!status) return ::testing::AssertionFailure() << "the program did not end";
        if (status->signalled) return ::testing::AssertionFailure() << "ended by signal " << status->signal;
        if (status->code != 0) return ::testing::AssertionFailure() << "status " << status->code;
        return ::testing::AssertionSuccess();
    }

    // The stub's event file without its HTTP requests: the TERMs it got and the probe's exit, in order.
    std::vector<std::string> signals_and_exit() const {
        std::vector<std::string> out;
        for (const std::string &line : stub_.events())
            if (!line.starts_with("request ")) out.push_back(line);
        return out;
    }

    TempDir dir_;
    StubRuntimeFiles stub_{dir_.path()};
};

TEST_F(Shutdown, ClosingTheMainWindowWithNothingRunningEndsWithStatusZeroAndSaysNothing) {
    auto desktop = start(DESKTOP_PROGRAM);
    ASSERT_TRUE(desktop);
    const Window main = wait_for_window(desktop->pid(), "Quorix", kLimit);
    ASSERT_NE(main, 0u) << desktop->stderr_text();

    request_close(main);
    EXPECT_TRUE(ends_with_status_zero(*desktop)) << desktop->stderr_text();
    EXPECT_EQ(error_lines(*desktop), std::vector<std::string>{});
}

TEST_F(Shutdown, AnExitRequestWhileTheRuntimeRunsStopsItBeforeTheProcessEnds) {
    struct Case {
        const char *what;
        std::function<void(ChildProcess &probe)> request;
    };
    const Case kCases[] = {
        {"SIGTERM", [](ChildProcess &probe) { probe.kill(SIGTERM); }},
        {"Ctrl+Q",
         [](ChildProcess &probe) {
             const Window main = wait_for_window(probe.pid(), "Quorix", kLimit);
             ASSERT_NE(main, 0u);
             ASSERT_TRUE(activate(main, kLimit));
             press({XK_Control_L, XK_q});
         }},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove(stub_.events_path());
        auto probe = probe_with_runtime();
        ASSERT_TRUE(probe);
        // The runtime and its watchdog, which watches this desktop and that runtime.
        const pid_t runtime = stub_.pid();
        const std::string watched = " " + std::to_string(probe->pid()) + " " + std::to_string(runtime);
        const std::vector<pid_t> watchdogs = children_running(probe->pid(), "quorix-runtime-watchdog" + watched);
        ASSERT_EQ(children_running(probe->pid(), "--profile quorix-web"), std::vector<pid_t>{runtime});
        ASSERT_EQ(watchdogs.size(), 1u);

        c.request(*probe);
        EXPECT_TRUE(ends_with_status_zero(*probe)) << probe->stderr_text();
        EXPECT_EQ(signals_and_exit(), (std::vector<std::string>{"term", "desktop exit 0"})) << probe->stderr_text();
        for (pid_t child : {runtime, watchdogs.front()})
            EXPECT_TRUE(eventually([&] { return !process_exists(child); }, 5s)) << child;
    }
}

TEST_F(Shutdown, ARuntimeThatIgnoresTermIsKilledOnceItsGraceHasPassed) {
    auto probe = probe_with_runtime({{"QUORIX_STUB_MODE", "ignore-term"}, {"SHUTDOWN_PROBE_STOP_GRACE_MS", "1500"}});
    ASSERT_TRUE(probe);
    const pid_t runtime = stub_.pid();

    const auto asked = std::chrono::steady_clock::now();
    probe->kill(SIGTERM);
    EXPECT_TRUE(ends_with_status_zero(*probe)) << probe->stderr_text();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1500ms);
    EXPECT_EQ(signals_and_exit(), (std::vector<std::string>{"term", "desktop exit 0"}));
    EXPECT_TRUE(eventually([&] { return !process_exists(runtime); }, 5s));
}

TEST_F(Shutdown, AFailingRuntimeStopIsPrintedAndTheEngineIsStillShutDown) {
    quorix::testing::FakeEngine engine;
    auto probe = start(SHUTDOWN_PROBE, {{"SHUTDOWN_PROBE_STOP_FAILS", "Could not stop Quorix profile probe: gone"}});
    ASSERT_TRUE(probe);
    ASSERT_TRUE(said(*probe, "ready")) << probe->stderr_text();
    ASSERT_TRUE(probe->send_line("engine"));
    ASSERT_TRUE(said(*probe, "engine ready")) << probe->stderr_text();
    const Window main = wait_for_window(probe->pid(), "Quorix", kLimit);
    ASSERT_NE(main, 0u);

    request_close(main);
    EXPECT_TRUE(ends_with_status_zero(*probe)) << probe->stderr_text();
    EXPECT_EQ(error_lines(*probe), std::vector<std::string>{"quorix: Could not stop Quorix profile probe: gone"});
    const std::vector<std::string> requests = engine.stdin_lines();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find("\"method\":\"engine.shutdown\""), std::string::npos) << requests.back();
    EXPECT_EQ(engine.entries("exit"), std::vector<std::string>{"0"});
}

TEST_F(Shutdown, ClosingTheRecorderWindowLeavesTheApplicationRunning) {
    auto probe = start(SHUTDOWN_PROBE);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(said(*probe, "load main quorix://localhost/index.html")) << probe->stderr_text();
    ASSERT_TRUE(probe->send_line("recorder"));
    const Window recorder = wait_for_window(probe->pid(), "Quorix Recorder", kLimit);
    ASSERT_NE(recorder, 0u);

    request_close(recorder);
    ASSERT_TRUE(eventually([&] { return windows_of(probe->pid(), "Quorix Recorder").empty(); }, kLimit));
    EXPECT_FALSE(probe->wait(0ms));
    ASSERT_TRUE(probe->send_line("state"));
    EXPECT_EQ(answer(*probe, "state "), "0");
    ASSERT_TRUE(probe->send_line("invoke desktop_get_state"));
    EXPECT_EQ(answer(*probe, "answer "), R"({"identities":[],"profiles":[]})") << probe->stderr_text();
    EXPECT_EQ(windows_of(probe->pid(), "Quorix").size(), 1u);

    probe->kill(SIGTERM);
    EXPECT_TRUE(ends_with_status_zero(*probe)) << probe->stderr_text();
}

TEST_F(Shutdown, CloseAndExitRequestsDuringAShutdownChangeNothing) {
    // The runtime holds the shutdown for its whole grace, long enough to ask again meanwhile.
    auto probe = probe_with_runtime({{"QUORIX_STUB_MODE", "ignore-term"}, {"SHUTDOWN_PROBE_STOP_GRACE_MS", "3000"}});
    ASSERT_TRUE(probe);
    const Window main = wait_for_window(probe->pid(), "Quorix", kLimit);
    ASSERT_NE(main, 0u);

    request_close(main);
    ASSERT_TRUE(eventually([&] { return signals_and_exit() == std::vector<std::string>{"term"}; }, kLimit));
    request_close(main);
    probe->kill(SIGTERM);
    EXPECT_TRUE(ends_with_status_zero(*probe)) << probe->stderr_text();
    EXPECT_EQ(signals_and_exit(), (std::vector<std::string>{"term", "desktop exit 0"}));
    EXPECT_EQ(probe->stderr_text().find("quorix: Could"), std::string::npos) << probe->stderr_text();
}

}  // namespace
}  // namespace quorix::desktop
