#include "process/child.h"

#include "async_runtime/timeout.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

extern char **environ;

namespace quorix::process {

namespace {

using ExitSignal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

std::string os_error(int error) { return std::strerror(error); }

// The three pipes of a spawn; each end is close-on-exec, and the ends the child uses are closed in the
// parent once it runs.
struct PipeEnds {
    int ours = -1;
    int theirs = -1;
};

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

class SpawnResources {
public:
    ~SpawnResources() {
        for (auto &pipe : pipes) {
            close_fd(pipe.ours);
            close_fd(pipe.theirs);
        }
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
    PipeEnds pipes[3];
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;
};

std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (auto &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Through syscall(2): glibc 2.36 declares these without C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_signal(int pidfd, int signo) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0)); }

ExitStatus decode(const siginfo_t &info) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
    }
    return status;
}

}  // namespace

std::string ExitStatus::describe() const {
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exited with status " + std::to_string(code);
}

// What the handle and the exit watcher share. `pidfd` is the watcher's descriptor; every use of the process
// (signal, reap) happens under `mutex`, so the child is reaped exactly once and never signalled after.
struct Child::State {
    State(const asio::any_io_executor &executor, pid_t pid, int fd, bool kill_on_destroy)
        : watch(executor, fd), pid(pid), kill_on_destroy(kill_on_destroy) {}

    // Reaps the child when it has exited (or, with `block`, waits for that), then wakes the waiters.
    // Call with `mutex` held.
    void reap(bool block) {
        if (exit) return;
        siginfo_t info{};
        int flags = WEXITED | (block ? 0 : WNOHANG);
        int rc;
        for (;;) {
            rc = ::waitid(P_PIDFD, static_cast<id_t>(watch.native_handle()), &info, flags);
            if (rc == 0 || errno == EINTR) {
                if (rc == 0) break;
                continue;
            }
            // A pidfd in non-blocking mode answers EAGAIN instead of blocking: wait until it is readable.
            if (errno != EAGAIN || !block) break;
            pollfd ready{watch.native_handle(), POLLIN, 0};
            ::poll(&ready, 1, -1);
        }
        if (rc != 0) {
            // ECHILD: not our child any more (someone else reaped it); nothing is left to wait for.
            exit = ExitStatus{};
        } else if (info.si_pid == 0) {
            return;  // still running
        } else {
            exit = decode(info);
        }
        for (auto &waiter : waiters) waiter->try_send(boost::system::error_code{});
        waiters.clear();
    }

    void watch_exit(const std::shared_ptr<State> &self) {
        watch.async_wait(Pipe::wait_read, [self](boost::system::error_code ec) {
            std::lock_guard lock(self->mutex);
            if (ec || self->exit) return;
            self->reap(false);
            if (!self->exit) self->watch_exit(self);
        });
    }

    std::mutex mutex;
    Pipe watch;  // the pidfd
    pid_t pid;
    bool kill_on_destroy;
    std::optional<ExitStatus> exit;
    std::vector<std::shared_ptr<ExitSignal>> waiters;
};

Result<Child> Child::spawn(const asio::any_io_executor &executor, const SpawnOptions &options) {
    SpawnResources r;
    const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    for (int stream = 0; stream < 3; ++stream) {
        if (modes[stream] != Stdio::pipe) continue;
        ignore_sigpipe_once();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
        // Standard input: the child reads fds[0]; the others: the child writes fds[1].
        r.pipes[stream] = stream == 0 ? PipeEnds{fds[1], fds[0]} : PipeEnds{fds[0], fds[1]};
    }

    posix_spawn_file_actions_init(&r.actions);
    r.actions_ready = true;
    for (int stream = 0; stream < 3; ++stream) {
        int rc = 0;
        if (modes[stream] == Stdio::pipe) {
            rc = posix_spawn_file_actions_adddup2(&r.actions, r.pipes[stream].theirs, stream);
        } else if (modes[stream] == Stdio::null) {
            rc = posix_spawn_file_actions_addopen(&r.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        if (rc != 0) return fail(os_error(rc));
    }
    if (!options.working_dir.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&r.actions, options.working_dir.c_str()); rc != 0)
            return fail(os_error(rc));
    }
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&r.actions, 3); rc != 0) return fail(os_error(rc));

    posix_spawnattr_init(&r.attributes);
    r.attributes_ready = true;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&r.attributes, &all);
    posix_spawnattr_setsigmask(&r.attributes, &none);
    posix_spawnattr_setflags(&r.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings{options.program.string()};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    auto argv = pointers(argv_strings);
    std::vector<std::string> env_strings;
    std::vector<char *> envp;
    if (options.environment) {
        env_strings = *options.environment;
        envp = pointers(env_strings);
    }
    char **env = options.environment ? envp.data() : environ;

    pid_t pid = -1;
    int rc = options.search_path
                 ? ::posix_spawnp(&pid, options.program.c_str(), &r.actions, &r.attributes, argv.data(), env)
                 : ::posix_spawn(&pid, options.program.c_str(), &r.actions, &r.attributes, argv.data(), env);
    for (auto &pipe : r.pipes) close_fd(pipe.theirs);
    if (rc != 0) return fail(os_error(rc));

    int pidfd = open_pidfd(pid);
    if (pidfd < 0) {
        // Without a pidfd the child cannot be watched: end it now rather than leave it unowned.
        int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(os_error(error));
    }

    auto state = std::make_shared<State>(executor, pid, pidfd, options.kill_on_destroy);
    Child child(state);
    std::optional<Pipe> *ends[3] = {&child.stdin_, &child.stdout_, &child.stderr_};
    for (int stream = 0; stream < 3; ++stream) {
        if (modes[stream] != Stdio::pipe) continue;
        ends[stream]->emplace(executor, std::exchange(r.pipes[stream].ours, -1));
    }
    {
        std::lock_guard lock(state->mutex);
        state->watch_exit(state);
    }
    return child;
}

Child::Child(Child &&other) noexcept = default;

Child &Child::operator=(Child &&other) noexcept {
    if (this != &other) {
        end();
        state_ = std::move(other.state_);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

Child::~Child() { end(); }

void Child::end() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->exit && state_->kill_on_destroy) {
            send_signal(state_->watch.native_handle(), SIGKILL);
            state_->reap(true);
        }
    }
    // The watcher still holds the state; it wakes once the pidfd reports the exit and lets it go.
    state_.reset();
}

std::optional<pid_t> Child::pid() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->exit) return std::nullopt;
    return state_->pid;
}

std::optional<ExitStatus> Child::exit_status() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return state_->exit;
}

Status Child::signal(int signo) {
    if (!state_) return fail("no child");
    std::lock_guard lock(state_->mutex);
    if (state_->exit) return {};
    if (send_signal(state_->watch.native_handle(), signo) != 0 && errno != ESRCH)
        return fail(os_error(errno));
    return {};
}

Status Child::kill() { return signal(SIGKILL); }

async::Task<ExitStatus> Child::wait() {
    auto state = state_;  // the frame keeps the state, whatever happens to the handle
    if (!state) throw std::logic_error("waiting for a moved-from child handle");
    auto woken = std::make_shared<ExitSignal>(co_await asio::this_coro::executor, 1);
    {
        std::lock_guard lock(state->mutex);
        if (state->exit) co_return *state->exit;
        state->waiters.push_back(woken);
    }
    boost::system::error_code ec;
    co_await woken->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    std::lock_guard lock(state->mutex);
    if (state->exit) co_return *state->exit;
    // Woken without an exit: the wait was cancelled (a time limit).
    std::erase(state->waiters, woken);
    throw boost::system::system_error(ec ? ec : asio::error::operation_aborted);
}

async::Task<std::optional<ExitStatus>> Child::wait_for(std::chrono::steady_clock::duration limit) {
    auto status = co_await async::with_timeout(wait(), limit);
    co_return status;
}

}  // namespace quorix::process
