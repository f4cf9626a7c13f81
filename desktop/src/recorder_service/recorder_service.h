// The recorder bridge's one record: the engine slot and the state that the recording commands, the model
// installation and transcript filing share.
//
// Nothing runs at construction. The engine is started by the first `ensure_engine` that needs it and proven
// ready (its readiness line, then engine.hello); an engine that dies stays in the slot as a dead connection
// until the next `ensure_engine` replaces it. Nothing restarts it in the background. `shutdown`, called once
// at application exit, asks the engine to stop, gives it a short while to exit and kills it after that.
//
// Before an engine is asked to load the transcription model, the desktop makes sure of the model file itself
// (`ensure_model_file`): it verifies the copy in the models folder by size and SHA-256, else imports the older
// meetings application's copy when that verifies, else downloads the file, hashing it as it streams. A
// replacement is assembled under a temporary name and renamed into place only once verified, so the models
// folder never holds a partial model. Each step is reported to the recorder page ("model.install" events). A
// verified file is remembered for the rest of the run; each engine connection is then asked once to load it
// (`ensure_model`).
//
// Lock order: `operation_lock` (taken by the recording commands and filing, never here) before the engine
// slot, which is held through a whole start, so concurrent callers queue and share the engine the first one
// started; then a connection's own locks (engine_connection.h). The model calls rely on their callers holding
// `operation_lock`, so that one check, import or download runs at a time.
#pragma once

#include "async_runtime/async_mutex.h"
#include "async_runtime/guarded.h"
#include "async_runtime/runtime.h"
#include "base/result.h"
#include "events/event_sink.h"
#include "recorder_service/caption_feed.h"
#include "recorder_service/engine_connection.h"
#include "recorder_service/engine_location.h"
#include "recorder_service/engine_output.h"
#include "recorder_service/model_spec.h"
#include "recorder_service/recording_observer.h"
#include "recorder_service/state_snapshot.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorix::recorder {

// The recording the desktop started, and the engine connection that runs it. A recording lives only as
// long as its engine: once that connection is dead or replaced, no engine can stop it, so the recording
// commands forget it instead of reporting a recording that no longer exists.
struct ActiveRecording {
    std::string id;
    std::weak_ptr<EngineConnection> engine;

    // Whether `connection` is the live engine this recording runs on.
    bool runs_on(const std::shared_ptr<EngineConnection> &connection) const;
};

struct RecorderOptions {
    std::chrono::steady_clock::duration ready_timeout = std::chrono::seconds(10);     // the readiness line
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(90);   // each reply
    std::chrono::steady_clock::duration exit_grace = std::chrono::seconds(2);         // exit after engine.shutdown
    std::string desktop_version = "0.2.0-beta.7";                                     // sent in engine.hello
    DiagnosticWriter diagnostics = write_to_stderr;                                   // the engine's standard error

    // The model to install; none: the one QUORIX_RECORDER_MODEL_SPEC names, else the built-in one.
    std::optional<ModelSpec> model_spec{};
    // Whose blocking pool does the file work and hashing; null: the shared runtime's.
    async::Runtime *runtime = nullptr;
    std::chrono::milliseconds download_connect_timeout = std::chrono::seconds(20);
    // A download that receives nothing for this long fails, so a stalled connection cannot hold the
    // operation lock (and with it every recorder command) for good.
    std::chrono::milliseconds download_stall_limit = std::chrono::seconds(60);
    // The clock of the download's progress pauses.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    std::string user_agent = "Quorix/0.2.0-beta.7";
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

    // Makes the model file present and verified, reporting each step to the recorder window through `events`.
    // Returns at once, with no event, once the file has been verified in this run. Callers hold
    // `operation_lock`.
    async::Task<Status> ensure_model_file(std::shared_ptr<events::EventSink> events);

    // Asks the engine to load the model unless this connection already has; the engine's refusal is returned
    // unchanged and the next call asks again.
    async::Task<Status> ensure_model(std::shared_ptr<EngineConnection> connection);

    // The steps of `ensure_model_file` that replace the model. The import copies `source` to the temporary
    // name, which becomes `destination` only once it verifies; a copy that does not verify is removed, any
    // other leftover is removed by the next attempt. The download assembles the temporary file and renames
    // it over `destination`; the temporary file never outlives a failed download. Both report to `events`.
    async::Task<Status> copy_verified_model(events::EventSink *events, ModelSpec wanted,
                                            std::filesystem::path source, std::filesystem::path destination);
    async::Task<Status> download_model(events::EventSink *events, ModelSpec wanted,
                                       std::filesystem::path destination);

    // The recording commands. Each holds `operation_lock` for its whole run and tells `observer` (may be null)
    // of a recording that started or ended only after releasing every lock. Errors are one sentence for
    // the page: ours, or the engine's message unchanged.
    //
    // `state` installs the model file, starts the engine, lists the devices and has the model loaded; a
    // model that is not ready is reported in the snapshot, not as a failure.
    async::Task<Result<RecorderStateSnapshot>> state(std::shared_ptr<events::EventSink> events,
                                                     std::shared_ptr<RecordingObserver> observer);
    // Starts a recording named `meeting_name` (trimmed of white space, then required) on the chosen devices
    // (none: the engine's defaults); answers the engine's result object unchanged.
    async::Task<Result<nlohmann::json>> start(std::shared_ptr<events::EventSink> events,
                                              std::shared_ptr<RecordingObserver> observer, std::string meeting_name,
                                              std::optional<std::string> microphone_id,
                                              std::optional<std::string> speaker_id);
    // Stops the engine's recording; answers the engine's result object unchanged and keeps its meeting id
    // for filing.
    async::Task<Result<nlohmann::json>> stop(std::shared_ptr<events::EventSink> events,
                                             std::shared_ptr<RecordingObserver> observer);

    // Feeds one caption turn to the engine, starting the engine when none runs. Takes the engine slot only,
    // never `operation_lock`, and loads no model: a turn must not wait behind a model download.
    async::Task<Status> feed_caption_turn(std::shared_ptr<events::EventSink> events, CaptionFeedTurn turn);

    // State of the recording commands, model installation and filing.
    async::AsyncGuarded<std::optional<ActiveRecording>> active_recording_id;
    async::AsyncGuarded<std::optional<std::string>> completed_meeting_id;
    async::AsyncMutex operation_lock;
    std::atomic<bool> model_file_ready{false};  // acquire loads, release stores

private:
    // Starts the process and waits for its readiness line; the connection is not yet greeted.
    async::Task<Result<std::shared_ptr<EngineConnection>>> spawn_engine(std::shared_ptr<events::EventSink> events);

    async::Runtime &blocking_runtime() const;

    // Fetches, writes and verifies the temporary file.
    async::Task<Status> download_model_to_temporary(events::EventSink *events, ModelSpec wanted,
                                                    std::filesystem::path temporary);

    std::filesystem::path data_dir_;
    RecorderOptions options_;
    async::AsyncGuarded<std::shared_ptr<EngineConnection>> engine_;
};

}  // namespace quorix::recorder
