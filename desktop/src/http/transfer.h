// The state of one request shared between the client's transfer thread, which fills it, and the task that
// awaits the response, which drains it. Every field is guarded by `mutex`; the thread wakes the task through
// `signal`, a channel of capacity one, so a wake-up sent while the task is not yet waiting is kept for it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "async_runtime/runtime.h"
#include "http/client.h"

namespace quorix::http {

struct Transfer {
    using Signal = async::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    explicit Transfer(const async::asio::any_io_executor &executor) : signal(executor, 1) {}

    // Wakes the awaiting task (from the transfer thread).
    void notify() { signal.try_send(boost::system::error_code{}); }
    // Waits for the next wake-up; a cancelled wait throws, ending the awaiting task.
    async::Task<void> wait();

    std::mutex mutex;

    // Filled by the transfer thread.
    bool headers_ready = false;
    long status = 0;
    std::vector<Header> headers;
    std::optional<std::uint64_t> content_length;
    std::deque<std::string> chunks;
    std::size_t buffered = 0;
    bool paused = false;  // the thread stopped taking body bytes until the task asks for more
    bool finished = false;
    std::optional<std::string> error;  // set when the transfer ended in a fault

    // Set by the task.
    bool want_body = false;
    bool resume_requested = false;
    bool abandoned = false;

    Signal signal;
};

}  // namespace quorix::http
