// The two reader tasks of a runtime child: its standard output, which carries the ready line, and its
// standard error. Both run detached until their pipe ends and echo every other line to the desktop's standard
// error as "quorix: " and the line after redaction. The developer browser service has two readers of the same
// kind that echo every line with "quorix-browser: ".
//
// A line that is not valid UTF-8 is echoed with U+FFFD in place of the broken bytes and reading goes on:
// stopping would leave the pipe undrained, and the runtime would block once the pipe's buffer is full. Each
// echoed line goes out whole under one lock, so lines of the two readers never interleave.
#pragma once

#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "async_runtime/oneshot.h"
#include "async_runtime/runtime.h"
#include "process/child.h"

namespace quorix::runtime {

inline constexpr std::string_view kRuntimeEchoPrefix = "quorix: ";
inline constexpr std::string_view kBrowserEchoPrefix = "quorix-browser: ";

// Writes prefix, the redacted line and a line feed to `fd`, whole.
void echo_line(int fd, std::string_view prefix, std::string_view line, std::span<const std::string> secrets);

// Standard output: the first ready line's address goes to `ready` and is not echoed; later ready lines are
// dropped silently. The channel closes without a value when the pipe ends before a ready line came.
async::Task<void> read_runtime_output(process::Pipe pipe, async::OneShot<std::string>::Sender ready,
                                      std::vector<std::string> secrets, int echo_fd = STDERR_FILENO);

// Standard error: every line echoed.
async::Task<void> read_runtime_diagnostics(process::Pipe pipe, std::vector<std::string> secrets,
                                          int echo_fd = STDERR_FILENO);

// Either stream of the developer browser service: every line echoed with "quorix-browser: ".
async::Task<void> read_browser_output(process::Pipe pipe, std::vector<std::string> secrets, int echo_fd = STDERR_FILENO);

}  // namespace quorix::runtime
