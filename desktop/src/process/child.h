// One child process of the desktop, owned by one handle.
//
// The child is started with posix_spawn and inherits only its three standard streams: every descriptor we
// make is close-on-exec, and the child closes everything above standard error before it runs, whatever
// other libraries of the process have left open. It starts with default signal dispositions and an empty
// signal mask. Each standard stream is a pipe to us, our own stream, or /dev/null.
//
// The exit is watched through a pidfd on the asynchronous runtime: a child that exits by itself is reaped
// at once (its handle then has no pid, so a pid is never reused under us), and tasks can wait for the exit,
// with or without a time limit, without holding a thread. Signals go through the pidfd too. Destroying the
// handle of a child that still runs kills it (SIGKILL) and reaps it, so no child outlives its owner and no
// zombie stays. A child spawned with `kill_on_destroy` off (a watchdog meant to outlive its owner) is left
// running instead, and still reaped when it ends.
//
// Spawning a child with a pipe ignores SIGPIPE in our process: a write to a child that has gone must fail
// with EPIPE, not end the desktop.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorix::process {

namespace asio = boost::asio;

// Our end of a pipe to a child, on the runtime.
using Pipe = asio::posix::stream_descriptor;

enum class Stdio { pipe, inherit, null };

struct SpawnOptions {
    std::filesystem::path program{};
    std::vector<std::string> args{};                         // after the program name
    std::optional<std::vector<std::string>> environment{};   // "NAME=value" entries; none: ours
    std::filesystem::path working_dir{};                     // empty: ours
    Stdio stdin_mode = Stdio::pipe;
    Stdio stdout_mode = Stdio::pipe;
    Stdio stderr_mode = Stdio::pipe;
    bool search_path = false;  // a program name without a slash is looked up on our PATH
    // false: destroying the handle leaves the child running (its exit is still reaped on the runtime).
    bool kill_on_destroy = true;
};

struct ExitStatus {
    int code = -1;   // the exit status, when it exited
    int signal = 0;  // the signal that ended it, or 0 when it exited
    bool success() const { return signal == 0 && code == 0; }
    // "exited with status 3", "killed by signal 9"
    std::string describe() const;
};

class Child {
    struct State;

public:
    // Starts the child; its exit is watched on `executor`. The error is the system's reason
    // ("No such file or directory"), for the caller to put in its own sentence.
    static Result<Child> spawn(const asio::any_io_executor &executor, const SpawnOptions &options);

    // A moved-from handle owns no child: it has no pid and no exit status, and cannot be signalled or
    // waited for.
    Child(Child &&) noexcept;
    Child &operator=(Child &&) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Kills and reaps a child that still runs (unless it was spawned with `kill_on_destroy` off).
    ~Child();

    // The pipes of the streams spawned as Stdio::pipe, each handed out once.
    std::optional<Pipe> take_stdin() { return take(stdin_); }
    std::optional<Pipe> take_stdout() { return take(stdout_); }
    std::optional<Pipe> take_stderr() { return take(stderr_); }

    // The process id while the child has not been reaped.
    std::optional<pid_t> pid() const;
    // How it ended, once it has been reaped.
    std::optional<ExitStatus> exit_status() const;

    // Sends a signal; nothing happens once the child has exited.
    Status signal(int signo);
    Status kill();

    // Waits for the exit without holding a thread.
    async::Task<ExitStatus> wait();
    // The exit status, or none when the child still runs after `limit`.
    async::Task<std::optional<ExitStatus>> wait_for(std::chrono::steady_clock::duration limit);

private:
    explicit Child(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static std::optional<Pipe> take(std::optional<Pipe> &pipe) {
        auto out = std::move(pipe);
        pipe.reset();
        return out;
    }
    void end();

    std::shared_ptr<State> state_;
    std::optional<Pipe> stdin_;
    std::optional<Pipe> stdout_;
    std::optional<Pipe> stderr_;
};

}  // namespace quorix::process
