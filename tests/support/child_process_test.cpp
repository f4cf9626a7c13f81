// The spawning support itself, on /bin/sh, so that a fault here is not mistaken for one of the engine.
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "child_process.h"

namespace veska::test {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsEnvironmentDirectoryAndStreams) {
    auto dir = std::filesystem::temp_directory_path();
    ::setenv("CHILD_PROCESS_TEST_DROP", "1", 1);
    // The script blocks at `read line`, so two lines come before the input and one after it.
    // `:-unset` prints "unset" only if the variable set above was really removed from the child's
    // environment.
    SpawnOptions options{.program = "/bin/sh",
                         .args = {"-c", R"(echo "$GREETING ${CHILD_PROCESS_TEST_DROP:-unset}"; pwd; read line; )"
                                        R"(echo "got $line"; echo oops >&2; exit 3)"},
                         .env = {{"GREETING", "hello"}, {"CHILD_PROCESS_TEST_DROP", std::nullopt}},
                         .working_dir = dir};
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error();
    auto &sh = **child;
    EXPECT_EQ(sh.read_line(10s).value(), "hello unset");
    // The temporary directory may be a symbolic link, while `pwd` prints the resolved path.
    EXPECT_EQ(sh.read_line(10s).value(), std::filesystem::canonical(dir).string());
    EXPECT_FALSE(sh.read_line(50ms)) << "nothing until it gets a line";
    ASSERT_TRUE(sh.send_line("ping"));
    EXPECT_EQ(sh.read_line(10s).value(), "got ping");
    auto status = sh.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 3);
    // Complete only because `wait` came first; an earlier call could return partial text.
    EXPECT_EQ(sh.stderr_text(), "oops\n");
    EXPECT_FALSE(sh.read_line(10s)) << "end of output";
}

TEST(ChildProcess, KillAndSignalDefaults) {
    std::signal(SIGTERM, SIG_IGN);  // not inherited: the child starts with default dispositions
    SpawnOptions options;
    options.program = "/bin/sh";
    // `exec` turns the shell itself into `sleep`, so the signal reaches the sleeping process and
    // no grandchild keeps the pipes open.
    options.args = {"-c", "exec sleep 60"};
    auto child = ChildProcess::spawn(options);
    // Restored before the assertion, whose early return would leave SIGTERM ignored in the test
    // process.
    std::signal(SIGTERM, SIG_DFL);
    ASSERT_TRUE(child) << child.error();
    EXPECT_FALSE((*child)->wait(20ms)) << "still running";
    (*child)->kill(SIGTERM);
    // An inherited SIG_IGN would survive exec: `sleep` would outlast these 10 seconds and `status`
    // would be empty.
    auto status = (*child)->wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signalled);
    EXPECT_EQ(status->signal, SIGTERM);
}

TEST(ChildProcess, AProgramThatDoesNotExist) {
    SpawnOptions options;
    options.program = "/nonexistent/program";
    // The failed start must surface from `spawn` itself, not as a child's exit code.
    auto child = ChildProcess::spawn(options);
    EXPECT_FALSE(child);
}

}  // namespace
}  // namespace veska::test
