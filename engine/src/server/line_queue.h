// The unbounded first-in first-out channel from the input reader thread to the server loop.
//
// Each item is one line as read (terminator included) or the read error that ended the reader. Unbounded
// so the reader never waits for a busy main thread; the receiver waits with a time limit so the loop can
// write queued events while input is idle. A termination signal interrupts the queue: the receiver sees it
// before any line still queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <variant>

namespace veska::server {

struct ReadError {
    std::string message;
};

class LineQueue {
public:
    // Sender side. send answers false when the receiver has stopped listening.
    bool send_line(std::string line);
    bool send_error(std::string message);
    void close();  // no more items; the receiver sees Closed once the queue is empty
    void interrupt(int signal);  // the receiver sees Interrupted next, whatever is queued

    // Receiver side.
    struct Timeout {};
    struct Closed {};
    struct Interrupted {
        int signal = 0;
    };
    using Received = std::variant<std::string, ReadError, Timeout, Closed, Interrupted>;
    Received receive(std::chrono::milliseconds limit);
    void stop_listening();

private:
    bool push(std::variant<std::string, ReadError> item);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::variant<std::string, ReadError>> items_;
    bool closed_ = false;
    bool listening_ = true;
    int interrupted_by_ = 0;
};

}  // namespace veska::server
