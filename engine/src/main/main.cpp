// veska-engine: the transcription engine that the desktop application drives over standard input and
// output, one JSON line per message.
//
// Standard output carries the protocol and nothing else. The speech libraries print diagnostics of their
// own, so before anything else the protocol takes a private duplicate of standard output and descriptor 1
// is pointed at standard error: a stray write by a library lands there instead of breaking a line. The
// process leaves with _Exit, because the input reader thread may still be blocked on standard input.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "main/options.h"
#include "recording/recovery.h"
#include "server/engine_state.h"
#include "server/output.h"
#include "server/serve.h"
#include "server/signal_watcher.h"
#include "store/store.h"
#include "whisper/whisper_engine.h"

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

// Opens the meeting store of the server thread: the database file, or a private in-memory database when
// none is given. A failure is reported on standard error and ends the engine.
std::optional<store::Store> open_store(const std::optional<std::string> &db_path) {
    if (!db_path) {
        auto opened = store::open(":memory:");
        if (!opened) {
            log::report("in-memory store failed: " + opened.error().text());
            return std::nullopt;
        }
        log::report("no --db given; using in-memory store (meetings are not durable)");
        return std::move(opened).value();
    }
    auto opened = store::open(*db_path);
    if (!opened) {
        log::report("cannot open db " + *db_path + ": " + opened.error().text());
        return std::nullopt;
    }
    return std::move(opened).value();
}

// Start-up, serving and the exit status. Nothing reaches standard output before engine.ready.
int run(int protocol_fd, const std::vector<std::string> &args) {
    const entry::Environment env = entry::process_environment;

    std::optional<std::string> db_path = entry::resolve_db_path(args, env);
    std::optional<store::Store> opened = open_store(db_path);
    if (!opened) return 1;

    std::optional<std::filesystem::path> models_dir = entry::resolve_models_dir(args, env);
    // The one Whisper engine (no models directory: its own default); no model is loaded yet.
    auto whisper_engine = whisper::WhisperEngine::new_with_models_dir(models_dir);
    if (!whisper_engine) {
        log::report("whisper init failed: " + whisper_engine.error());
        return 1;  // the store closes on the way out
    }

    std::filesystem::path recordings_dir = entry::prepare_recordings_dir(db_path, env);
    // Meetings that an earlier engine left incomplete (killed mid-recording) get their audio back first.
    recording::recover_interrupted_meetings(*opened, recordings_dir,
                                            [](const std::string &line) { log::report(line); });

    int status = 0;
    {
        server::EngineState state(std::move(*opened), std::move(whisper_engine).value());
        opened.reset();
        state.db_path = db_path;
        state.models_dir = std::move(models_dir);
        state.recordings_dir = recordings_dir;

        server::FdOutput out(protocol_fd);
        server::ServeOptions options;
        options.watch_termination_signals = true;
        auto ended = server::serve(STDIN_FILENO, out, state, options);
        if (!ended) {
            const server::ServeError &error = ended.error();
            log::report(error.kind == server::ServeError::Kind::io ? "io failure: " + error.message : error.message);
            status = 1;
        } else if (!out.flush()) {
            log::report("stdout flush failed");
            status = 1;
        }
        // Every way out of the loop stopped a running recording first.
    }
    // The in-memory store's private directory goes with the store when nothing was recorded into it; a
    // directory that holds recordings stays (rmdir refuses it).
    if (!db_path) ::rmdir(recordings_dir.c_str());
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // Every transcription allocates a Whisper state of tens of megabytes on whichever thread runs it. With
    // glibc's sliding threshold such blocks come from that thread's arena after the first free, and each arena
    // keeps them: memory grew by a state per call and stayed. A fixed threshold maps every large block and
    // returns it to the system when freed.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Before any thread exists, so that all of them inherit the mask and only the server's watcher takes
    // these signals (as an orderly end, see server/signal_watcher.h).
    server::block_termination_signals();
    int protocol_fd = protect_stdout();
    // A closed standard output must be an I/O failure with exit status 1, not a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    std::_Exit(run(protocol_fd, args));
}
