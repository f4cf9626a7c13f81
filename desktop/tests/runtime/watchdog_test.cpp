// The watchdog, end to end: a small desktop (runtime-watchdog-parent) starts the stub runtime through the
// supervisor and is then killed with SIGKILL, so nothing of ours stops the runtime. The test makes itself
// the subreaper of that desktop's orphans, so it can see how the stub ended: by TERM when it obeys, by KILL
// after the watchdog's eight one-second waits when it ignores TERM.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "child_process.h"
#include "processes.h"
#include "stub_runtime.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The stub's wait status, once it has ended.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> status;
    quorix::testing::eventually(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) status = raw;
            return status.has_value();
        },
        limit);
    return status;
}

// Reaps the orphans left with us (the watchdog, its last sleep).
void reap_orphans() {
    quorix::testing::eventually(
        [] {
            for (pid_t pid : quorix::testing::child_processes()) ::waitpid(pid, nullptr, WNOHANG);
            return quorix::testing::child_processes().empty();
        },
        20s);
}

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { reap_orphans(); }

    // Starts the small desktop with the stub in `modes`, waits until the runtime is ready, kills the desktop
    // and returns the stub's process id.
    pid_t start_and_kill_the_desktop(const std::string &modes) {
        veska::test::SpawnOptions options;
        options.program = std::filesystem::path(QUORIX_BIN_DIR) / "runtime-watchdog-parent";
        options.env["QUORIX_QELM_RUNTIME"] = quorix::testing::stub_runtime_program().string();
        for (const auto &[name, value] : stub_.environment(modes)) options.env[name] = value;
        auto desktop = veska::test::ChildProcess::spawn(options);
        EXPECT_TRUE(desktop) << desktop.error();
        if (!desktop) return -1;
        auto line = (*desktop)->read_line(60s);
        EXPECT_TRUE(line && *line == "ready") << (line ? *line : line.error()) << (*desktop)->stderr_text();
        const pid_t stub = stub_.pid();
        (*desktop)->kill(SIGKILL);
        EXPECT_TRUE((*desktop)->wait(30s));
        return stub;
    }

    quorix::testing::TempDir dir_;
    quorix::testing::StubRuntimeFiles stub_{dir_.path()};
};

TEST_F(WatchdogTest, RuntimeIsSentTermWhenTheDesktopDies) {
    const pid_t stub = start_and_kill_the_desktop("");
    ASSERT_GT(stub, 0);
    const auto status = reap(stub, 60s);
    ASSERT_TRUE(status) << "the stub outlived its desktop";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    const auto events = stub_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "term");
}

TEST_F(WatchdogTest, RuntimeThatIgnoresTermIsKilledAfterTheWaits) {
    const pid_t stub = start_and_kill_the_desktop("ignore-term");
    ASSERT_GT(stub, 0);
    ASSERT_TRUE(quorix::testing::eventually(
        [&] {
            const auto events = stub_.events();
            return !events.empty() && events.back() == "term";
        },
        60s));
    const auto status = reap(stub, 90s);
    ASSERT_TRUE(status) << "the stub outlived its watchdog";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

}  // namespace
