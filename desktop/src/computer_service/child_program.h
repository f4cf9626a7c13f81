// Programs the computer-use service runs to their end (the window capture, the application launcher).
//
// A program starts with posix_spawn and inherits our three standard streams and environment and nothing
// else: descriptors above standard error are closed in the child, its signal dispositions are the defaults
// and its signal mask is empty. Its exit is awaited through a pidfd on the runtime, so no thread waits for
// it, and the child is reaped there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "async_runtime/runtime.h"
#include "base/result.h"

namespace quorix::computer {

struct ProgramExit {
    int code = -1;   // the exit status, when it exited
    int signal = 0;  // the signal that ended it, or 0
    bool success() const { return signal == 0 && code == 0; }
};

struct ProgramRun {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program name
    bool search_path = false;       // a name without a slash is looked up on PATH
};

// How the program ended, or the system's reason when it could not be started ("No such file or directory").
async::Task<Result<ProgramExit>> run_program(ProgramRun run);

}  // namespace quorix::computer
