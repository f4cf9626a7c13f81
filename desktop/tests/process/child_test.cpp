// Child processes through /bin/sh: streams, environment, descriptors, exit watching, signals and the
// kill on release.
#include "process/child.h"
#include "process/line_reader.h"

#include "processes.h"
#include "temp_dir.h"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

using namespace std::chrono_literals;
using quorix::async::Runtime;
using quorix::async::Task;
using quorix::process::Child;
using quorix::process::ExitStatus;
using quorix::process::LineReader;
using quorix::process::SpawnOptions;
using quorix::process::Stdio;
using quorix::testing::eventually;
using quorix::testing::process_exists;

namespace {

// Arguments a test appends after the script become $0, $1 and so on inside it, as sh -c defines.
SpawnOptions shell(std::string script) { return SpawnOptions{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// Every line of a stream up to its end.
Task<std::vector<std::string>> all_lines(LineReader &reader) {
    std::vector<std::string> lines;
    for (;;) {
        auto line = co_await reader.next();
        // The outer check is a failed read and the inner one the end of the stream. Both finish
        // the list, so a caller can't tell an error from a normal end here.
        if (!line || !*line) co_return lines;
        lines.push_back(std::move(**line));
    }
}

TEST(Child, PipesArgumentsEnvironmentAndWorkingDirectory) {
    Runtime runtime({.workers = 2});
    quorix::testing::TempDir dir;
    auto options = shell(R"(echo "$GREETING $1"; pwd; read line; echo "got $line"; echo oops >&2; exit 3)");
    // The first extra argument is $0 and the second $1, so the script's first echo prints "hello
    // first".
    options.args.push_back("arg0");
    options.args.push_back("first");
    options.environment = std::vector<std::string>{"GREETING=hello"};
    options.working_dir = dir.path();
    auto spawned = Child::spawn(runtime.executor(), options);
    ASSERT_TRUE(spawned) << spawned.error();
    Child child = std::move(*spawned);

    auto in = child.take_stdin();
    ASSERT_TRUE(in);
    EXPECT_FALSE(child.take_stdin()) << "each pipe is handed out once";
    LineReader out(*child.take_stdout());
    LineReader err(*child.take_stderr());
    const auto [lines, errors, status] = runtime.block_on([&]() -> Task<std::tuple<std::vector<std::string>,
                                                                                     std::vector<std::string>, ExitStatus>> {
        // The line end matters: the script's read waits until it has a whole line. Standard output
        // is then drained before standard error, which works because the single "oops" line fits
        // in the pipe; a child that filled the error pipe meanwhile would block and never end its
        // output.
        co_await boost::asio::async_write(*in, boost::asio::buffer(std::string_view("ping\n")), boost::asio::use_awaitable);
        auto lines = co_await all_lines(out);
        auto errors = co_await all_lines(err);
        co_return std::tuple{lines, errors, co_await child.wait()};
    }());
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link, while pwd here prints the resolved directory.
    EXPECT_EQ(lines, (std::vector<std::string>{"hello first", std::filesystem::canonical(dir.path()).string(), "got ping"}));
    EXPECT_EQ(errors, std::vector<std::string>{"oops"});
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.signal, 0);
    EXPECT_EQ(status.describe(), "exited with status 3");
    EXPECT_FALSE(child.pid()) << "reaped";
}

TEST(Child, InheritsOnlyTheStandardStreamsAndDefaultSignals) {
    Runtime runtime({.workers = 2});
    // A descriptor another library opened without close-on-exec, and a signal disposition the child must not
    // keep.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Below 3 it would be one of the standard streams, which the child is meant to have, and the
    // check would prove nothing.
    ASSERT_GE(leaked, 3);
    ::signal(SIGTERM, SIG_IGN);
    // The spawn has to happen while SIGTERM is ignored here, since an ignored signal stays ignored
    // across exec unless it is reset. If the child kept that, its own kill would do nothing, and
    // it would sleep five seconds and exit normally instead of ending by the signal.
    auto spawned = Child::spawn(runtime.executor(),
                                shell("[ -e /proc/$$/fd/" + std::to_string(leaked) +
                                      " ] && echo leaked || echo closed; kill -TERM $$; sleep 5"));
    ::signal(SIGTERM, SIG_DFL);
    ::close(leaked);
    ASSERT_TRUE(spawned) << spawned.error();
    LineReader out(*spawned->take_stdout());
    auto line = runtime.block_on(out.next());
    ASSERT_TRUE(line && *line);
    EXPECT_EQ(**line, "closed");
    EXPECT_EQ(runtime.block_on(spawned->wait()).signal, SIGTERM);
}

TEST(Child, AChildThatExitsByItselfIsReapedWithoutAWaiter) {
    Runtime runtime({.workers = 2});
    auto spawned = Child::spawn(runtime.executor(), SpawnOptions{.program = "/bin/true",
                                                                 .stdin_mode = Stdio::null,
                                                                 .stdout_mode = Stdio::null,
                                                                 .stderr_mode = Stdio::inherit});
    ASSERT_TRUE(spawned) << spawned.error();
    const pid_t pid = *spawned->pid();
    // No one waits for this child, so an empty pid can only come from the runtime's own watching
    // of the exit. That runs on the worker threads, hence the polling.
    EXPECT_TRUE(eventually([&] { return !spawned->pid().has_value(); }));
    EXPECT_FALSE(process_exists(pid)) << "no zombie";
    // The status outlives the process: it can still be read after the pid is gone.
    ASSERT_TRUE(spawned->exit_status());
    EXPECT_TRUE(spawned->exit_status()->success());
    EXPECT_TRUE(spawned->signal(SIGTERM)) << "signalling an ended child does nothing";
}

TEST(Child, WaitsWithATimeLimitSignalsAndKills) {
    Runtime runtime({.workers = 2});
    // With exec, sleep takes the place of the shell, so the pid and the signals belong to the
    // long-running process itself and no grandchild is left behind.
    auto spawned = Child::spawn(runtime.executor(), shell("exec sleep 60"));
    ASSERT_TRUE(spawned) << spawned.error();
    // Running out of time gives an empty result and leaves the child alone; only the wait ends.
    EXPECT_EQ(runtime.block_on(spawned->wait_for(30ms)), std::nullopt);
    EXPECT_TRUE(spawned->pid()) << "still running after the limit";
    // Two waiters at once both see the end.
    auto first = boost::asio::co_spawn(runtime.context(), spawned->wait(), boost::asio::use_future);
    ASSERT_TRUE(spawned->kill());
    auto second = runtime.block_on(spawned->wait_for(10s));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->signal, SIGKILL);
    EXPECT_EQ(first.get().signal, SIGKILL);
    EXPECT_EQ(second->describe(), "killed by signal 9");
}

TEST(Child, ReleasingTheHandleKillsAndReapsARunningChild) {
    Runtime runtime({.workers = 2});
    pid_t pid;
    {
        auto spawned = Child::spawn(runtime.executor(), shell("exec sleep 60"));
        ASSERT_TRUE(spawned) << spawned.error();
        pid = *spawned->pid();
        // Locals go in reverse order, so the new handle is released first and kills the child, and
        // then the emptied one goes without doing anything.
        Child moved = std::move(*spawned);  // the moved-from handle owns nothing
    }
    // Checked once, without polling: the release itself has to wait until the child is reaped.
    EXPECT_FALSE(process_exists(pid)) << "killed and reaped before the handle went";
}

TEST(Child, ReleasingAHandleThatDoesNotKillLeavesTheChildRunningAndStillReapsIt) {
    Runtime runtime({.workers = 2});
    quorix::testing::TempDir dir;
    // The child loops until a file appears at $1, so the test decides when it ends and can look at
    // it in between.
    auto options = shell("while [ ! -e \"$1\" ]; do sleep 0.05; done");
    options.args.insert(options.args.end(), {"sh", dir.file("go")});  // $0 and $1 of the script
    options.kill_on_destroy = false;
    pid_t pid;
    {
        auto spawned = Child::spawn(runtime.executor(), options);
        ASSERT_TRUE(spawned) << spawned.error();
        pid = *spawned->pid();
    }
    EXPECT_TRUE(process_exists(pid)) << "still running after its handle went";
    quorix::testing::write_bytes(dir / "go", "");
    // The handle is gone by now, so the reaping has to be done by something that lives as long as
    // the runtime.
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); }, 30s)) << "reaped once it ended";
}

TEST(Child, AProgramThatCannotStart) {
    Runtime runtime({.workers = 2});
    // A program that can't be executed makes the spawn itself fail with the system's error text,
    // rather than giving a child that exits early.
    auto missing = Child::spawn(runtime.executor(), SpawnOptions{.program = "/nonexistent/program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    quorix::testing::TempDir dir;
    quorix::testing::write_bytes(dir / "script", "#!/bin/sh\n");
    auto not_executable = Child::spawn(runtime.executor(), SpawnOptions{.program = dir / "script"});
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied");
    // Neither failed start may leave a process behind, not even an unreaped one.
    EXPECT_TRUE(quorix::testing::child_processes().empty());
}

}  // namespace
