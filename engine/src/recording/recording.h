// Recording: one live recording, from recording.start to the completion of its meeting row.
//
// It owns everything that runs for the recording (the capture with its WAV file, the audio-level emitter, the
// chunk transcriber, the recording clock they share, and the speaker attribution the caption feed uses) and
// goes through three states:
//
//   start() ──> running ──stop()──> capture ended ──(row completed)──> gone (the owner drops it)
//                 │  ↑                    │  ↑
//              pause/resume            stop() again: only the row is completed
//
// A start either gets the whole recording running or leaves nothing behind: the meeting row, the WAV file and
// any started thread go again. A stop ends the workers and the capture before the meeting row is completed,
// the chunk transcriber included: it processes the recording's last chunk first, so the completed row's
// transcript count counts every segment. The row gets the WAV file and the audio it holds, also when the
// file could not be completed (a full disk): the stop then says so, but the meeting is not lost. When the
// row cannot be completed the recording stays, with its capture ended and what it recorded kept, so that the
// next stop completes the row with it.
//
// Everything here runs on the engine's request thread; the workers reach the engine's events only through the
// Publish callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "capture/mic_capture.h"
#include "protocol/results.h"
#include "recording/live_workers.h"
#include "recording/recording_clock.h"
#include "speakers/attribution.h"
#include "store/store.h"
#include "threads/worker.h"

namespace veska::recording {

// How recordings run. The engine uses the defaults; tests shorten the intervals.
struct RecordingOptions {
    capture::MicCaptureOptions capture;
    std::chrono::milliseconds level_interval{100};
    std::chrono::milliseconds chunk_poll_interval{300};
};

// What a recording is started with: the request's choices and the id and start time the engine gave it.
struct RecordingRequest {
    std::string id;  // the recording id, which is also its meeting's id
    std::string meeting_name;
    std::string workspace_id;
    std::int64_t started_at_utc_ms = 0;
    std::optional<std::string> mic_device;
    std::optional<std::string> system_device;
    std::uint64_t chunk_seconds = 0;  // 0: no live transcription
};

// What every recording of one engine shares.
struct RecordingContext {
    std::filesystem::path recordings_dir;  // absolute; the WAV file is "{id}.wav" in it
    std::optional<std::string> db_path;    // for the chunk transcriber's own store connection
    std::shared_ptr<ChunkTranscription> transcription;
    Publish publish;
    RecordingOptions options;
};

// Why a start failed; nothing of the recording is left.
struct StartFailure {
    enum class Kind {
        store,    // the meeting row could not be created
        capture,  // the capture could not start
        thread,   // a worker thread could not be started: the engine cannot go on
    };
    Kind kind;
    std::string message;
};

// How a stop ended.
struct Completed {
    protocol::MeetingCompletedPayload meeting;  // the completed row, as meeting.completed reports it
    // "capture finalize failed: {error}" when the WAV file could not be completed; the row has the file and
    // the audio it holds all the same.
    std::optional<std::string> capture_error;
};
struct NotCompleted {
    std::string error;  // the store's; the recording stays, its capture ended
};
using StopOutcome = std::variant<Completed, NotCompleted>;

class Recording {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Creates the meeting row through `store`, then starts the capture, the attribution session and the
    // workers (the chunk transcriber only with chunk_seconds).
    static quorix::Result<std::unique_ptr<Recording>, StartFailure> start(const RecordingRequest &request,
                                                                          store::Store &store,
                                                                          const RecordingContext &context);

    // A recording whose capture has ended but whose meeting row is not completed (the state a failed
    // completion leaves); nothing runs for it.
    Recording(std::string id, std::int64_t started_at_utc_ms);

    // A recording dropped while running (the engine is ending) stops its capture and leaves its workers to
    // end with the process; its meeting row is not completed.
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    const std::string &id() const { return id_; }
    const std::string &meeting_id() const { return id_; }
    std::int64_t started_at_utc_ms() const { return started_at_utc_ms_; }
    bool paused() const { return paused_; }

    // The caller checks `paused()` first; pausing twice or resuming a running recording is not a step.
    void pause(TimePoint now);
    void resume(TimePoint now);

    // Speaker attribution of this recording, for the caption feed.
    speakers::SpeakerAttributionCoordinator &attribution() { return *attribution_; }

    // Ends the workers and the capture (once), then completes the meeting row at `completed_at_utc_ms`.
    StopOutcome stop(store::Store &store, std::int64_t completed_at_utc_ms);

private:
    // What runs for a recording until it is stopped. The workers come after the capture so that a recording
    // dropped while running lets its workers go before it stops the capture.
    struct Running {
        capture::MicCapture capture;
        threads::Worker level_emitter;
        std::optional<threads::Worker> chunk_transcriber;
    };
    // The capture has ended; the meeting row waits to be completed.
    struct CaptureEnded {
        std::optional<capture::RecordedAudio> audio;  // none only for a recording that never had a capture
        std::optional<std::string> capture_error;    // why the file could not be completed
    };

    Recording(std::string id, std::int64_t started_at_utc_ms, std::shared_ptr<RecordingClock> clock, Running running);

    std::string id_;
    std::int64_t started_at_utc_ms_ = 0;
    bool paused_ = false;
    std::shared_ptr<RecordingClock> clock_;
    std::shared_ptr<speakers::SpeakerTimeline> timeline_ = std::make_shared<speakers::SpeakerTimeline>();
    std::unique_ptr<speakers::SpeakerAttributionCoordinator> attribution_ =
        std::make_unique<speakers::SpeakerAttributionCoordinator>(timeline_);
    std::variant<Running, CaptureEnded> phase_;
};

}  // namespace veska::recording
