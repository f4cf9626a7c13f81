// EngineState: the engine's whole mutable state, owned by the main thread and lent to the dispatcher for
// one request at a time. Only the outbox, the Whisper engine and, during a recording, the capture sink and the
// recording clock are shared with other threads (each behind its own locks); the store is the main thread's
// own connection, and other threads open theirs with db_path.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/mic_capture.h"
#include "server/outbox.h"
#include "server/recording_clock.h"
#include "threads/worker.h"
#include "speakers/attribution.h"
#include "store/store.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

using threads::StopFlag;
using threads::Worker;

// The recording in progress; present exactly while a recording is active.
struct ActiveRecording {
    std::string recording_id;
    std::string meeting_id;  // always equal to recording_id
    std::int64_t started_at_utc_ms = 0;
    bool paused = false;
};

// Speaker attribution of the active recording: the coordinator and the timeline it shares with the state.
struct Attribution {
    std::shared_ptr<speakers::SpeakerAttributionCoordinator> coordinator;
    std::shared_ptr<speakers::SpeakerTimeline> timeline;
};

// How recordings run. The engine uses the defaults; tests shorten the intervals.
struct RecordingOptions {
    capture::MicCaptureOptions capture;
    std::chrono::milliseconds level_interval{100};
    std::chrono::milliseconds chunk_poll_interval{300};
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

    // The recording in progress and what runs for it, filled by recording.start and emptied by
    // recording.stop (recording_methods.cpp). The capture's sink is shared with the two workers; the clock
    // with the chunk transcriber.
    std::optional<ActiveRecording> active;
    std::optional<capture::MicCapture> capture;
    std::optional<Attribution> attribution;
    std::optional<Worker> level_worker;
    std::optional<Worker> chunk_worker;
    std::shared_ptr<RecordingClock> recording_clock;
    RecordingOptions recording_options;

    // Set by every successful model.load; nothing sets it back.
    bool model_loaded = false;

    // The monotonic clock for hello_at and uptime; tests replace it.
    MonotonicClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace veska::server
