// EngineState: the engine's whole mutable state, owned by the main thread and lent to the dispatcher for
// one request at a time. Only the outbox and the Whisper engine are shared with other threads (each behind
// its own locks); the store is the main thread's own connection, and other threads open theirs with db_path.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/outbox.h"
#include "store/store.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

// The recording in progress; present exactly while a recording is active.
struct ActiveRecording {
    std::string recording_id;
    std::string meeting_id;  // always equal to recording_id
    std::int64_t started_at_utc_ms = 0;
    bool paused = false;
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct EngineState {
    EngineState(store::Store store, std::shared_ptr<whisper::WhisperEngine> whisper)
        : store(std::move(store)), whisper(std::move(whisper)) {}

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

    // Managed by the recording methods; capture, attribution and the live workers join it there.
    std::optional<ActiveRecording> active;

    // Set by every successful model.load; nothing sets it back.
    bool model_loaded = false;

    // The monotonic clock for hello_at and uptime; tests replace it.
    MonotonicClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace veska::server
