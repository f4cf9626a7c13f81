/*
 * Turns the raw bytes of a child's pipe into lines. next() first asks take_line() for a line
 * already in the buffer and reads from the pipe only when there is none, so one read can serve
 * many calls. The two share buffer_, its two positions and ended_, which lets take_line() hand out
 * an unterminated last piece.
 */
#include "process/line_reader.h"

#include "text/utf8.h"

#include <boost/asio/redirect_error.hpp>

#include <cstring>

namespace quorix::process {

namespace {
constexpr std::size_t kReadSize = 8 * 1024;
}

std::optional<std::string> LineReader::take_line() {
    // Resumes where the last search stopped, so a long line arriving in many reads is not searched
    // again from its beginning.
    const std::size_t newline = buffer_.find('\n', start_ + scanned_);
    std::size_t end;
    std::size_t next;
    if (newline != std::string::npos) {
        end = newline;
        next = newline + 1;
        // For an empty line the byte before "\n" belongs to the line before, or does not exist,
        // hence the check against start_.
        if (end > start_ && buffer_[end - 1] == '\r') --end;
    } else if (ended_ && start_ < buffer_.size()) {
        end = next = buffer_.size();
    } else {
        scanned_ = buffer_.size() - start_;
        return std::nullopt;
    }
    std::string line = buffer_.substr(start_, end - start_);
    start_ = next;
    scanned_ = 0;
    if (options_.lossy_utf8 && !text::is_valid_utf8(line)) line = text::lossy_utf8(line);
    return line;
}

async::Task<Result<std::optional<std::string>>> LineReader::next() {
    for (;;) {
        if (auto line = take_line()) co_return std::move(line);
        // Checked only after take_line(), so complete lines already buffered come out before the
        // error does.
        if (failure_) co_return fail(*failure_);
        if (ended_) co_return std::optional<std::string>{};

        // Drop what has been returned before reading more, so the buffer holds one partial line at most.
        buffer_.erase(0, start_);
        start_ = 0;
        const std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + kReadSize);
        boost::system::error_code ec;
        std::size_t n = co_await pipe_.async_read_some(asio::buffer(buffer_.data() + old_size, kReadSize),
                                                       asio::redirect_error(asio::use_awaitable, ec));
        // Cuts off the unfilled part of the block before ec is examined; otherwise padding zeros
        // would pass for output.
        buffer_.resize(old_size + n);
        if (ec == asio::error::eof) {
            ended_ = true;
        } else if (ec == asio::error::operation_aborted) {
            throw boost::system::system_error(ec);  // cancelled (a time limit): the caller gave up waiting
        } else if (ec) {
            failure_ = ec.message();
        }
    }
}

}  // namespace quorix::process
