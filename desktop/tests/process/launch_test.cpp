// Launchers of helpers found on PATH: the environment is ours, the exit is awaited or reaped unseen.
#include "process/launch.h"

#include "processes.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

using quorix::async::Runtime;
using quorix::process::launch_and_wait;
using quorix::process::launch_detached;
using quorix::testing::eventually;

namespace {

TEST(Launch, AwaitsTheExitOfAProgramFoundOnPath) {
    Runtime runtime({.workers = 2});
    ::setenv("QUORIX_LAUNCH_TEST", "inherited", 1);
    // Exit code 4 needs the variable to reach the helper; without it the test command fails and
    // the shell ends with 1.
    auto status = runtime.block_on(launch_and_wait("sh", {"-c", R"(test "$QUORIX_LAUNCH_TEST" = inherited && exit 4)"}));
    ::unsetenv("QUORIX_LAUNCH_TEST");
    // Asserted only after the variable is removed, so a failure here does not leave it set for
    // later tests.
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 4);

    auto missing = runtime.block_on(launch_and_wait("quorix-no-such-helper", {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(Launch, ADetachedProgramIsReapedWhenItEnds) {
    Runtime runtime({.workers = 2});
    quorix::testing::TempDir dir;
    const auto pid_file = dir / "pid";
    // The pid is written to a second name and then renamed, so once the file exists its content is
    // complete and the read below can't find it empty.
    ASSERT_TRUE(launch_detached(runtime.executor(), "sh", {"-c", "echo $$ > " + pid_file.string() + ".tmp && mv " +
                                                               pid_file.string() + ".tmp " + pid_file.string()}));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); }));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(eventually([&] { return !quorix::testing::process_exists(pid); })) << "no zombie stays";

    // A program that is not found is reported to the caller at once, even though nobody waits for
    // a detached one.
    EXPECT_FALSE(launch_detached(runtime.executor(), "quorix-no-such-helper", {}));
}

}  // namespace
