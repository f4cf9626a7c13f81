#include "computer_service/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace quorix::computer {

namespace {

namespace asio = boost::asio;

ProgramExit exit_of(const siginfo_t &info) {
    ProgramExit out;
    if (info.si_code == CLD_EXITED) {
        out.code = info.si_status;
    } else {
        out.signal = info.si_status;
    }
    return out;
}

Result<pid_t> spawn(const ProgramRun &run) {
    std::vector<std::string> strings;
    strings.push_back(run.program.string());
    strings.insert(strings.end(), run.args.begin(), run.args.end());
    std::vector<char *> argv;
    for (auto &s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = run.search_path
                       ? ::posix_spawnp(&pid, strings.front().c_str(), &actions, &attributes, argv.data(), environ)
                       : ::posix_spawn(&pid, strings.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail(std::string(std::strerror(rc)));
    return pid;
}

ProgramExit reap(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
    return exit_of(info);
}

}  // namespace

async::Task<Result<ProgramExit>> run_program(ProgramRun run) {
    auto pid = spawn(run);
    if (!pid) co_return fail(pid.error());
    // Through syscall(): the C library of Debian 12 declares pidfd_open without C linkage for C++.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pidfd < 0) {
        // Without a descriptor to watch (the process is out of them) the exit cannot be awaited: the child is
        // ended at once and counts as not started.
        const std::string reason = std::strerror(errno);
        ::kill(*pid, SIGKILL);
        reap(*pid);
        co_return fail(reason);
    }
    auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor exit_watch(executor, pidfd);
    boost::system::error_code ec;
    co_await exit_watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
    co_return exit_of(info);
}

}  // namespace quorix::computer
