// Lines from a child's output pipe, read without holding a thread.
//
// Reads take up to 8 KiB at a time and lines may be of any length. A line is returned without its "\n" and
// without a "\r" just before it; the last piece of output is a line even without a final "\n". With
// `lossy_utf8` a line that is not valid UTF-8 has each broken sequence replaced by U+FFFD, so a reader that
// needs text never has to stop on bad bytes; without it the bytes pass through as they came.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "process/child.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quorix::process {

class LineReader {
public:
    struct Options {
        bool lossy_utf8 = false;
    };

    explicit LineReader(Pipe pipe) : LineReader(std::move(pipe), Options{}) {}
    LineReader(Pipe pipe, Options options) : pipe_(std::move(pipe)), options_(options) {}

    // The next line; none at the end of the stream; the system's reason when a read fails. After the end
    // or a failure every call answers the same.
    async::Task<Result<std::optional<std::string>>> next();

private:
    std::optional<std::string> take_line();

    Pipe pipe_;
    Options options_;
    std::string buffer_;         // bytes read and not yet returned start at `start_`
    std::size_t start_ = 0;
    std::size_t scanned_ = 0;    // bytes after `start_` known to hold no "\n"
    bool ended_ = false;
    std::optional<std::string> failure_;
};

}  // namespace quorix::process
