/*
 * Starts a program with its three standard streams on pipes and lets a test talk to it under time
 * limits. Standard output is read on demand into a buffer shared by read_line and read_to_end,
 * while a thread of its own collects standard error from the start, so a child that writes much of
 * it does not block on a full pipe. wait() reaps the child and stores the result in exit_, which
 * from then on tells kill() and the destructor that the pid is no longer theirs.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstring>

extern char **environ;

namespace veska::test {

std::filesystem::path engine_program() { return std::filesystem::path(QUORIX_BIN_DIR) / "veska-engine"; }

namespace {

using Clock = std::chrono::steady_clock;

std::string os_error(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// Never negative, because poll takes a negative timeout as waiting forever.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Changed names are left out of the copy first, so none appears twice, and those with a value are
// then added. With A=1 and B=2 inherited, removing A and setting C to 3 gives B=2 and C=3.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>> &changes) {
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        if (!changes.count(name)) env.emplace_back(text);
    }
    for (const auto &[name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// The result points into the given strings, which must stay alive and unchanged until the spawn
// call; the null at the end is required by exec.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (auto &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Exactly one of the two forms is filled in: exit code 3 gives code 3, a SIGKILL gives signalled
// with signal 9.
ExitStatus decode_status(int status) {
    ExitStatus out;
    if (WIFSIGNALED(status)) {
        out.signalled = true;
        out.signal = WTERMSIG(status);
    } else {
        out.code = WEXITSTATUS(status);
    }
    return out;
}

}  // namespace

quorix::Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const SpawnOptions &options) {
    // Writing to a child that has gone must fail with EPIPE in the test, not kill it.
    std::signal(SIGPIPE, SIG_IGN);

    // Close-on-exec keeps the pipe ends out of the child, apart from the copies dup2 makes as
    // descriptors 0 to 2. After the start the parent closes its copies of the child's ends;
    // otherwise reading would never reach the end of output.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return quorix::fail(os_error("pipe"));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return quorix::fail(os_error("pipe"));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return quorix::fail(os_error("pipe"));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the signal mask pass through exec. The child gets default handling and
    // an empty mask, so the SIGPIPE setting above and any signals the test blocks do not reach it.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings{options.program.string()};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_strings = environment_with(options.env);
    auto argv = pointers(argv_strings);
    auto envp = pointers(env_strings);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    // posix_spawn returns the error number instead of setting errno, so os_error does not fit
    // here.
    if (rc != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return quorix::fail("cannot start " + options.program.string() + ": " + std::strerror(rc));
    }

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    child->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // -1: wait() polls instead
    child->stdin_fd_ = in[1];
    child->stdout_fd_ = out[0];
    child->stderr_fd_ = err[0];
    child->stderr_reader_ = std::thread([raw = child.get()] { raw->collect_stderr(); });
    return child;
}

// A child not yet reaped is killed and waited for, which leaves no zombie. The reader thread uses
// stderr_fd_, so that descriptor is closed only after the join.
ChildProcess::~ChildProcess() {
    if (!exit_) {
        kill(SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    if (stderr_reader_.joinable()) stderr_reader_.join();
    close_fd(stderr_fd_);
    close_fd(pidfd_);
}

void ChildProcess::collect_stderr() {
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(stderr_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Taken only after the read, so stderr_text() never waits for a silent child to write
        // something.
        std::lock_guard lock(stderr_mutex_);
        if (n <= 0) {
            stderr_eof_ = true;
            stderr_done_.notify_all();
            return;
        }
        stderr_text_.append(chunk, static_cast<std::size_t>(n));
    }
}

quorix::Status ChildProcess::send_raw(std::string_view bytes) {
    if (stdin_fd_ < 0) return quorix::fail("standard input of the child is closed");
    // A write to a pipe may take only part of the bytes, so the loop goes on with the rest.
    while (!bytes.empty()) {
        ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return quorix::fail(os_error("write to the child"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

quorix::Status ChildProcess::send_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    return send_raw(text);
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

void ChildProcess::close_stdout() { close_fd(stdout_fd_); }

// Waits for output and does at most one read. True means the caller should look at the buffer and
// stdout_eof_ again, even if an interrupting signal brought nothing new; false means that the time
// ran out or poll failed.
bool ChildProcess::fill_stdout(Clock::time_point deadline) {
    if (stdout_fd_ < 0) {
        stdout_eof_ = true;
        return true;
    }
    pollfd p{stdout_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        stdout_eof_ = true;
        return true;
    }
    stdout_buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Looks in the buffer before reading, so lines that arrived together are handed out one per call,
// even after the end of output. From "a\nb\nc" two calls return a and b; a third waits for another
// newline and, at the end of output, fails quoting c. After a timeout the partial line stays for
// the next call.
quorix::Result<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        if (auto newline = stdout_buffer_.find('\n'); newline != std::string::npos) {
            std::string line = stdout_buffer_.substr(0, newline);
            stdout_buffer_.erase(0, newline + 1);
            return line;
        }
        if (stdout_eof_) return quorix::fail("end of output (unterminated rest: \"" + stdout_buffer_ + "\")");
        if (!fill_stdout(deadline))
            return quorix::fail("no line within " + std::to_string(limit.count()) + " ms");
    }
}

// Includes whatever earlier read_line calls left in the buffer, and empties it.
quorix::Result<std::string> ChildProcess::read_to_end(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!stdout_eof_)
        if (!fill_stdout(deadline)) return quorix::fail("output did not end within " + std::to_string(limit.count()) + " ms");
    return std::exchange(stdout_buffer_, std::string());
}

// The status can be reaped only once, so later calls return the stored one. waitpid runs before
// the deadline check, so even a limit of zero notices a child that has already ended.
std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!exit_) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_ = decode_status(status);
            break;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        // A pidfd becomes readable when the process ends, so poll wakes at once; without one the
        // loop checks every 2 ms.
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, remaining_ms(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The last error output may still be in the pipe when the child has ended. Waiting for its end
    // makes stderr_text() complete, but if the deadline passes first the exit status is returned
    // all the same.
    std::unique_lock lock(stderr_mutex_);
    stderr_done_.wait_until(lock, deadline, [&] { return stderr_eof_; });
    return exit_;
}

std::string ChildProcess::stderr_text() {
    std::lock_guard lock(stderr_mutex_);
    return stderr_text_;
}

void ChildProcess::kill(int signal) {
    // Once the child is reaped the system may give its pid to another process, so no signal is
    // sent.
    if (!exit_) ::kill(pid_, signal);
}

}  // namespace veska::test
