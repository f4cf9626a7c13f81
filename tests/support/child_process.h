// A program under test, run as a child with pipes on standard input, output and error.
//
// Tests drive the real veska-engine through it: send lines or raw bytes, read output lines with a time
// limit, close either pipe, wait for the exit with a time limit. Standard error is collected by a thread of
// its own so a chatty child can never block on a full pipe. The child starts with default signal
// dispositions and an empty signal mask, whatever the test process has set.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"

namespace veska::test {

// build/bin/veska-engine of this build tree.
std::filesystem::path engine_program();

struct SpawnOptions {
    std::filesystem::path program = engine_program();
    std::vector<std::string> args;                          // after the program name
    std::map<std::string, std::optional<std::string>> env;  // changes to the inherited environment; nullopt unsets
    std::filesystem::path working_dir;                      // empty: the test's own
};

struct ExitStatus {
    bool signalled = false;
    int code = -1;   // the exit status, when not signalled
    int signal = 0;  // the signal that ended the child, when signalled
};

class ChildProcess {
public:
    static quorix::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnOptions &options = {});
    ~ChildProcess();  // kills and reaps a child that still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }

    quorix::Status send_line(std::string_view line);  // line and "\n"
    quorix::Status send_raw(std::string_view bytes);
    void close_stdin();
    void close_stdout();

    // The next line of standard output without its "\n"; an error on time-out or at the end of output.
    quorix::Result<std::string> read_line(std::chrono::milliseconds limit);
    // Everything left on standard output up to its end; an error when it does not end in time.
    quorix::Result<std::string> read_to_end(std::chrono::milliseconds limit);

    // The exit status, or nullopt when the child is still running at the limit. Once the child has exited
    // this also waits (within the same limit) until its standard error has been read to the end.
    std::optional<ExitStatus> wait(std::chrono::milliseconds limit);
    // Standard error as collected so far.
    std::string stderr_text();
    void kill(int signal = SIGKILL);

private:
    ChildProcess() = default;
    void collect_stderr();
    // Reads more standard output into stdout_buffer_; false on time-out, sets stdout_eof_ at the end.
    bool fill_stdout(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::optional<ExitStatus> exit_;
    std::string stdout_buffer_;
    bool stdout_eof_ = false;

    std::thread stderr_reader_;
    std::mutex stderr_mutex_;
    std::condition_variable stderr_done_;
    std::string stderr_text_;
    bool stderr_eof_ = false;
};

}  // namespace veska::test
