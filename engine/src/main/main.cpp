// veska-engine: the transcription engine that the desktop application drives over standard input and
// output, one JSON line per message.
//
// Standard output carries the protocol and nothing else. The speech libraries print diagnostics of their
// own, so before anything else the protocol takes a private duplicate of standard output and descriptor 1
// is pointed at standard error: a stray write by a library lands there instead of breaking a line. The
// process leaves with _Exit, because the input reader thread may still be blocked on standard input.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "log/log.h"
#include "server/engine_state.h"
#include "server/output.h"
#include "server/serve.h"

namespace {

using namespace veska;

// Returns the protocol's private descriptor for standard output (-1 when the engine was started without
// one; every write then fails and the engine ends with an I/O failure).
int protect_stdout() {
    int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // No standard error either: stray output goes nowhere rather than into the protocol.
        int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDOUT_FILENO);
            ::close(null_fd);
        }
    }
    return protocol_fd;
}

int run(int protocol_fd) {
    server::FdOutput out(protocol_fd);
    server::EngineState state;
    // Start-up continues here as the engine grows: command-line options and environment, the meeting store,
    // the Whisper engine and the recordings directory, each stored in the state before serving.

    auto ended = server::serve(STDIN_FILENO, out, state);
    if (!ended) {
        log::report("io failure: " + ended.error());
        return 1;
    }
    if (!out.flush()) {
        log::report("stdout flush failed");
        return 1;
    }
    // The state is released on return; a recording that still runs is neither stopped nor completed.
    return 0;
}

}  // namespace

int main() {
    int protocol_fd = protect_stdout();
    // A closed standard output must be an I/O failure with exit status 1, not a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::_Exit(run(protocol_fd));
}
