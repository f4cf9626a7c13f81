// The recorder bridge's one record: the engine slot and the state that the recording commands, the model
// installation and transcript filing share.
//
// Nothing runs at construction. The engine is started by the first `ensure_engine` that needs it and proven
// ready (its readiness line, then engine.hello); an engine that dies stays in the slot as a dead connection
// until the next `ensure_engine` replaces it. Nothing restarts it in the background. `shutdown`, called once
// at application exit, asks the engine to stop, gives it a short while to exit and kills it after that.
//
// Lock order: `operation_lock` (taken by the recording commands and filing, never here) before the engine
// slot, which is held through a whole start, so concurrent callers queue and share the engine the first one
// started; then a connection's own locks (engine_connection.h).
#pragma once

#include "async_runtime/async_mutex.h"
#include "async_runtime/guarded.h"
#include "async_runtime/runtime.h"
#include "base/result.h"
#include "events/event_sink.h"
#include "recorder_service/engine_connection.h"
#include "recorder_service/engine_location.h"
#include "recorder_service/engine_output.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorix::recorder {

struct RecorderOptions {
    std::chrono::steady_clock::duration ready_timeout = std::chrono::seconds(10);     // the readiness line
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(90);   // each reply
    std::chrono::steady_clock::duration exit_grace = std::chrono::seconds(2);         // exit after engine.shutdown
    std::string desktop_version = "0.2.0-beta.7";                                     // sent in engine.hello
    DiagnosticWriter diagnostics = write_to_stderr;                                   // the engine's standard error
};

class RecorderService {
public:
    explicit RecorderService(std::filesystem::path data_dir, RecorderOptions options = {});
    RecorderService(const RecorderService &) = delete;
    RecorderService &operator=(const RecorderService &) = delete;

    const std::filesystem::path &data_dir() const { return data_dir_; }
    RecorderStorage storage() const { return recorder_storage(data_dir_); }

    // The live engine connection, started when there is none (or only a dead one). Engine events go to
    // `events`; an error is one sentence for the user. The slot keeps what it held on every failure.
    async::Task<Result<std::shared_ptr<EngineConnection>>> ensure_engine(std::shared_ptr<events::EventSink> events);

    // Takes the connection out of the slot; a live engine is sent engine.shutdown and, like a dead one, given
    // `exit_grace` to exit before it is killed. Never fails; a second call finds nothing to do.
    async::Task<void> shutdown();

    // State of the recording commands, model installation and filing.
    async::AsyncGuarded<std::optional<std::string>> active_recording_id;
    async::AsyncGuarded<std::optional<std::string>> completed_meeting_id;
    async::AsyncMutex operation_lock;
    std::atomic<bool> model_file_ready{false};  // acquire loads, release stores

private:
    // Starts the process and waits for its readiness line; the connection is not yet greeted.
    async::Task<Result<std::shared_ptr<EngineConnection>>> spawn_engine(std::shared_ptr<events::EventSink> events);

    std::filesystem::path data_dir_;
    RecorderOptions options_;
    async::AsyncGuarded<std::shared_ptr<EngineConnection>> engine_;
};

}  // namespace quorix::recorder
