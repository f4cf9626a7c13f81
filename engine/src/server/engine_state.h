// EngineState: the engine's whole mutable state, owned by the main thread and lent to the dispatcher for
// one request at a time. Only the outbox, the Whisper engine and, during a recording, what runs for it are
// shared with other threads (each behind its own locks); the store is the main thread's own connection, and
// other threads open theirs with db_path.
//
// The recording and the Whisper engine are only named here: a handler that works with them includes their
// module, the others do not see capture, speakers or whisper.cpp at all.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/outbox.h"
#include "store/store.h"

namespace veska::whisper {
class WhisperEngine;
}

namespace veska::capture {
class DiskStatus;
}

namespace veska::recording {
class Recording;
struct RecordingOptions;
}  // namespace veska::recording

namespace veska::server {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct EngineState {
    EngineState(store::Store store, std::shared_ptr<whisper::WhisperEngine> whisper);
    // A recording still running when the state goes is neither stopped nor completed (see Recording).
    ~EngineState();
    EngineState(const EngineState &) = delete;
    EngineState &operator=(const EngineState &) = delete;

    // Set at start and never replaced.
    std::filesystem::path recordings_dir;  // absolute
    std::optional<std::string> db_path;    // the database file as given; none for the in-memory store
    std::optional<std::filesystem::path> models_dir;  // none: the Whisper engine's default directory
    store::Store store;                    // the main thread's connection; only the dispatcher uses it
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    // The one Whisper engine, shared with the live chunk transcriber and with model downloads.
    std::shared_ptr<whisper::WhisperEngine> whisper;

    // The client named by the last engine.hello, and when it was served (uptime counts from there).
    std::optional<std::string> client;
    std::optional<std::chrono::steady_clock::time_point> hello_at;

    // The recording in progress, made by recording.start and dropped once its meeting row is completed
    // (recording_methods.cpp).
    std::unique_ptr<recording::Recording> recording;
    // How recordings run: the defaults, unless a test shortened them.
    std::shared_ptr<const recording::RecordingOptions> recording_options;

    // Set by every successful model.load; nothing sets it back.
    bool model_loaded = false;

    // Whether recordings reach their files (engine.health's disk_ok); every recording reports its writes here.
    std::shared_ptr<capture::DiskStatus> disk_status;

    // The monotonic clock for hello_at, uptime and the recording clock's pauses; tests replace it.
    MonotonicClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace veska::server
