/*
 * Drains the output pipes of the runtime and the browser service line by line and echoes each line
 * after redaction. The three public readers share one coroutine and differ in prefix and in
 * whether ready lines are watched for. A recognised ready line leaves the loop before the echo,
 * and the first one hands its address to the launch through a one-shot channel.
 */
#include "runtime/output_readers.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include "process/line_reader.h"
#include "redaction/redaction.h"
#include "runtime/readiness.h"

namespace quorix::runtime {

namespace {

// One lock for the whole process, shared by runtime and browser readers. It is held only inside
// echo_line, never across a co_await.
std::mutex echo_mutex;

// `ready` is set for standard output only; `watch_ready` stays true after it was used, so that later ready
// lines are still recognised (and dropped).
async::Task<void> read_lines(process::Pipe pipe, std::string_view prefix, bool watch_ready,
                             std::optional<async::OneShot<std::string>::Sender> ready, std::vector<std::string> secrets,
                             int echo_fd) {
    process::LineReader reader(std::move(pipe), process::LineReader::Options{.lossy_utf8 = true});
    for (;;) {
        auto next = co_await reader.next();
        // A read error and the end of the pipe both finish the task. If no ready line came,
        // `ready` is destroyed unsent with the coroutine, which closes the channel.
        if (!next || !*next) co_return;
        const std::string &line = **next;
        if (watch_ready) {
            if (auto address = ready_url_from_line(line)) {
                if (ready) {
                    ready->send(std::move(*address));
                    // Emptied after the one send, so a second ready line finds no sender and is
                    // just dropped.
                    ready.reset();
                }
                continue;
            }
        }
        echo_line(echo_fd, prefix, line, secrets);
    }
}

}  // namespace

void echo_line(int fd, std::string_view prefix, std::string_view line, std::span<const std::string> secrets) {
    std::string out(prefix);
    // Redaction runs before the lock is taken, so other readers wait only for the write.
    out += redaction::redact_runtime_output(line, secrets);
    out += '\n';
    std::lock_guard lock(echo_mutex);
    std::string_view rest(out);
    while (!rest.empty()) {
        // write may take part of the line: 4 of 10 bytes leave 6 for the next round. An
        // interrupted call is repeated; any other failure gives up the rest of this line.
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

async::Task<void> read_runtime_output(process::Pipe pipe, async::OneShot<std::string>::Sender ready,
                                      std::vector<std::string> secrets, int echo_fd) {
    return read_lines(std::move(pipe), kRuntimeEchoPrefix, true, std::move(ready), std::move(secrets), echo_fd);
}

async::Task<void> read_runtime_diagnostics(process::Pipe pipe, std::vector<std::string> secrets, int echo_fd) {
    return read_lines(std::move(pipe), kRuntimeEchoPrefix, false, std::nullopt, std::move(secrets), echo_fd);
}

async::Task<void> read_browser_output(process::Pipe pipe, std::vector<std::string> secrets, int echo_fd) {
    return read_lines(std::move(pipe), kBrowserEchoPrefix, false, std::nullopt, std::move(secrets), echo_fd);
}

}  // namespace quorix::runtime
