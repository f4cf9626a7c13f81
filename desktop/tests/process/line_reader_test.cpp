// Line splitting over a real pipe: line ends, long lines across many reads, the last line without its end,
// broken UTF-8 with and without the lossy option, and a read that is cancelled by a time limit.
#include "process/line_reader.h"

#include "async_runtime/timeout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;
using quorix::async::Runtime;
using quorix::async::Task;
using quorix::process::LineReader;
using quorix::process::Pipe;

namespace {

// The Pipe owns its end, while the write end is a plain descriptor that stays open until
// write_all_and_close has run on it. Until then the reader sees no end of stream.
struct TestPipe {
    Pipe read_end;
    int write_end;
};

TestPipe make_pipe(Runtime &runtime) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {Pipe(runtime.executor(), fds[0]), fds[1]};
}

void write_all_and_close(int fd, std::string bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A pipe may take only part of the bytes, so the loop drops what was written and goes on
        // with the rest.
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::vector<std::string> read_lines(std::string bytes, bool lossy) {
    Runtime runtime({.workers = 2});
    auto pipe = make_pipe(runtime);
    // Writing needs its own thread: the long case has 100,007 bytes, more than a Linux pipe holds
    // by default, so writing it all before reading would block for good.
    std::thread writer(write_all_and_close, pipe.write_end, std::move(bytes));
    LineReader reader(std::move(pipe.read_end), {.lossy_utf8 = lossy});
    auto lines = runtime.block_on([&]() -> Task<std::vector<std::string>> {
        std::vector<std::string> lines;
        for (;;) {
            auto line = co_await reader.next();
            EXPECT_TRUE(line);
            if (!line || !*line) break;
            lines.push_back(std::move(**line));
        }
        auto again = co_await reader.next();
        EXPECT_TRUE(again && !*again) << "the end stays the end";
        co_return lines;
    }());
    writer.join();
    return lines;
}

struct LineCase {
    const char *name;
    std::string bytes;
    bool lossy;
    std::vector<std::string> lines;
};

TEST(LineReader, SplitsLines) {
    const std::string long_line(100'000, 'x');  // many 8 KiB reads
    // Only the one CR directly before an LF belongs to the line end, so "\r\r\n" leaves a "\r". In
    // the lossy case the cut-off sequence E2 82 becomes one replacement character, EF BF BD, while
    // the complete C3 A9 stays. The literals are split after \xff because a following b would be
    // read as another hex digit.
    const LineCase cases[] = {
        {"LF and CRLF", "a\nb\r\nc\n", false, {"a", "b", "c"}},
        {"empty lines", "\n\r\n\n", false, {"", "", ""}},
        {"last line without its end", "a\nlast", false, {"a", "last"}},
        {"a CR elsewhere stays", "a\rb\n\r\r\n", false, {"a\rb", "\r"}},
        {"nothing at all", "", false, {}},
        {"a long line", long_line + "\nshort\n", false, {long_line, "short"}},
        {"broken UTF-8 passes through", "a\xff" "b\n\xe2\x82\n", false, {"a\xff" "b", "\xe2\x82"}},
        {"broken UTF-8 made lossy", "a\xff" "b\n\xe2\x82\n\xc3\xa9\n", true, {"a\xef\xbf\xbd" "b", "\xef\xbf\xbd", "\xc3\xa9"}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_lines(c.bytes, c.lossy), c.lines) << c.name;
}

TEST(LineReader, ACancelledReadLosesNothing) {
    Runtime runtime({.workers = 2});
    auto pipe = make_pipe(runtime);
    LineReader reader(std::move(pipe.read_end));
    ASSERT_EQ(::write(pipe.write_end, "part", 4), 4);
    // The four bytes have no line end, so the read is still waiting when the limit cancels it.
    // Whatever it took from the pipe has to stay in the reader; otherwise the next call would
    // return only "ial".
    auto timed_out = runtime.block_on(quorix::async::with_timeout(reader.next(), 30ms));
    EXPECT_FALSE(timed_out) << "no line yet";
    write_all_and_close(pipe.write_end, "ial\n");
    auto line = runtime.block_on(reader.next());
    ASSERT_TRUE(line && *line);
    EXPECT_EQ(**line, "partial");
}

}  // namespace
