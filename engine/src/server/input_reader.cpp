#include "server/input_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "text/utf8.h"

namespace veska::server {

namespace {

// Sends line unless it is not UTF-8; answers whether reading may go on.
bool deliver(LineQueue &queue, std::string line) {
    if (!quorix::text::is_valid_utf8(line)) {
        queue.send_error("standard input holds bytes that are not valid UTF-8");
        return false;
    }
    return queue.send_line(std::move(line));
}

void read_lines(int fd, LineQueue &queue) {
    std::string pending;  // bytes of the line being read
    char chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            queue.send_error(std::string("cannot read standard input: ") + std::strerror(errno));
            return;
        }
        if (n == 0) {
            if (!pending.empty()) deliver(queue, std::move(pending));
            return;
        }
        std::string_view data(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = data.find('\n')) != std::string_view::npos) {
            pending.append(data.substr(0, newline + 1));
            data.remove_prefix(newline + 1);
            if (!deliver(queue, std::move(pending))) return;
            pending.clear();
        }
        pending.append(data);
    }
}

}  // namespace

quorix::Result<threads::Worker> start_input_reader(int fd, std::shared_ptr<LineQueue> queue) {
    // The reader waits in read(2), not on its flag: what a stop changes is that the queue refuses its lines.
    auto stop_listening = [queue] { queue->stop_listening(); };
    return threads::Worker::spawn(
        "standard input reader",
        [fd, queue](const threads::StopFlag &) {
            read_lines(fd, *queue);
            queue->close();
        },
        std::move(stop_listening));
}

}  // namespace veska::server
