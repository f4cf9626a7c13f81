// A live recording's steps; see recording.h.
#include "recording/recording.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace veska::recording {

namespace {

// What a start made before a worker thread failed, taken down again: the meeting row and the file go too,
// since a recording that could not run is not kept.
void abandon(store::Store &store, const std::string &meeting_id, capture::MicCapture capture) {
    // Copied before the capture is moved away and destroyed, because the path is still needed to
    // remove the file.
    const std::filesystem::path wav_path = capture.wav_path();
    { capture::MicCapture dropped = std::move(capture); }
    (void)store.delete_meeting(meeting_id);
    std::error_code ignored;
    // The error_code form reports a failed removal without throwing, so the caller still returns
    // the thread failure that led here.
    std::filesystem::remove(wav_path, ignored);
}

}  // namespace

// Builds in the order row, capture, level emitter, chunk transcriber, and each failure branch
// undoes just the steps before it. The row comes first because the transcriber stores segments
// under its id.
quorix::Result<std::unique_ptr<Recording>, StartFailure> Recording::start(const RecordingRequest &request,
                                                                          store::Store &store,
                                                                          const RecordingContext &context) {
    store::MeetingRow row;
    row.id = request.id;
    row.title = request.meeting_name;
    row.workspace_id = request.workspace_id;
    row.created_at_utc_ms = request.started_at_utc_ms;
    row.started_at_utc_ms = request.started_at_utc_ms;
    if (auto created = store.create_meeting(row); !created)
        return quorix::fail(StartFailure{StartFailure::Kind::store, created.error().text()});

    {
        std::error_code ignored;
        // A directory that cannot be created is not reported here; the capture start that follows
        // decides whether the recording can run.
        std::filesystem::create_directories(context.recordings_dir, ignored);
    }
    // A capture that fails to start removes the file it created itself, and never one that was there before.
    auto capture = capture::MicCapture::start(context.recordings_dir / (request.id + ".wav"), request.mic_device,
                                              request.system_device, context.options.capture);
    if (!capture) {
        (void)store.delete_meeting(request.id);
        return quorix::fail(StartFailure{StartFailure::Kind::capture, capture.error()});
    }
    // Shared ownership keeps the sink alive for the workers even after the capture object is moved
    // or destroyed.
    std::shared_ptr<capture::CaptureSink> sink = capture->sink();

    auto level_emitter =
        spawn_audio_level_emitter(sink, context.publish, LevelEmitterOptions{context.options.level_interval});
    if (!level_emitter) {
        abandon(store, request.id, std::move(capture).value());
        return quorix::fail(StartFailure{StartFailure::Kind::thread, level_emitter.error()});
    }

    // Shared with the transcriber thread, which reads segment times from it while pause() and
    // resume() here record the gaps.
    auto clock = std::make_shared<RecordingClock>();
    std::optional<threads::Worker> chunk_transcriber;
    if (request.chunk_seconds != 0) {
        ChunkTranscriberJob job{
            .transcription = context.transcription,
            .sink = sink,
            .publish = context.publish,
            .db_path = context.db_path,
            .meeting_id = request.id,
            .chunk_seconds = request.chunk_seconds,
            .clock = clock,
        };
        // Only the poll interval is overridden; the detector factory and the warning output keep
        // their defaults.
        ChunkTranscriberOptions options;
        options.poll_interval = context.options.chunk_poll_interval;
        auto spawned = spawn_chunk_transcriber(std::move(job), std::move(options));
        if (!spawned) {
            // The emitter is already running, so it is joined before the row is deleted; otherwise
            // it could still publish levels for an abandoned recording.
            level_emitter->request_stop();
            level_emitter->join();
            abandon(store, request.id, std::move(capture).value());
            return quorix::fail(StartFailure{StartFailure::Kind::thread, spawned.error()});
        }
        chunk_transcriber.emplace(std::move(spawned).value());
    }

    Running running{std::move(capture).value(), std::move(level_emitter).value(), std::move(chunk_transcriber)};
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<Recording>(
        new Recording(request.id, request.started_at_utc_ms, std::move(clock), std::move(running)));
}

Recording::Recording(std::string id, std::int64_t started_at_utc_ms, std::shared_ptr<RecordingClock> clock,
                     Running running)
    : id_(std::move(id)),
      started_at_utc_ms_(started_at_utc_ms),
      clock_(std::move(clock)),
      phase_(std::move(running)) {
    attribution_->begin_session(true);
}

// With no audio in the phase, stop() goes straight to completing the row and takes the duration
// from the two timestamps.
Recording::Recording(std::string id, std::int64_t started_at_utc_ms)
    : id_(std::move(id)),
      started_at_utc_ms_(started_at_utc_ms),
      clock_(std::make_shared<RecordingClock>()),
      phase_(CaptureEnded{}) {}

// phase_ is the last member declared and so the first destroyed: workers and capture go before the
// clock and the attribution.
Recording::~Recording() = default;

void Recording::pause(TimePoint now) {
    paused_ = true;
    clock_->pause(now);
    // Once the capture has ended, only the flag and the clock change.
    if (auto *running = std::get_if<Running>(&phase_)) running->capture.set_paused(true);
}

void Recording::resume(TimePoint now) {
    paused_ = false;
    if (auto *running = std::get_if<Running>(&phase_)) {
        // Registered before the capture resumes, so no chunk of later audio can be timed without it.
        clock_->resume(running->capture.resume_frame(), now);
        running->capture.set_paused(false);
    }
}

// The first call moves phase_ to CaptureEnded; a repeated call skips the shutdown and retries the
// row with the audio kept there.
StopOutcome Recording::stop(store::Store &store, std::int64_t completed_at_utc_ms) {
    if (auto *running = std::get_if<Running>(&phase_)) {
        running->level_emitter.request_stop();
        capture::FinishedCapture finished = std::move(running->capture).finish();
        running->level_emitter.join();
        // The transcriber's last chunk is the end of the finalised capture; its segment is stored before the
        // row is completed and counted.
        if (running->chunk_transcriber) {
            // Requested only after finish(), because the transcriber drains the sink once when
            // told to stop; an earlier request could make it miss the final audio.
            running->chunk_transcriber->request_stop();
            running->chunk_transcriber->join();
        }
        std::optional<std::string> capture_error;
        if (finished.error) capture_error = "capture finalize failed: " + *finished.error;
        // This destroys the Running value, so `running` dangles from here on; both workers have
        // been joined by now.
        phase_ = CaptureEnded{std::move(finished.audio), std::move(capture_error)};
    }

    const CaptureEnded &ended = std::get<CaptureEnded>(phase_);
    const std::optional<capture::RecordedAudio> &audio = ended.audio;
    // Without audio, a start at 1000000 ms and completion at 1012500 ms give 12.5 s; a wall clock
    // set back gives 0, not a negative duration.
    const double duration_s =
        audio ? audio->duration_s
              : static_cast<double>(std::max<std::int64_t>(completed_at_utc_ms - started_at_utc_ms_, 0)) / 1000.0;
    std::optional<std::string> audio_path;
    if (audio) audio_path = audio->wav_path.string();
    // A view into audio_path, which therefore has to outlive the complete_meeting call.
    std::optional<std::string_view> stored_path;
    if (audio_path) stored_path = *audio_path;
    auto completed = store.complete_meeting(id_, stored_path, completed_at_utc_ms, duration_s);
    // Returns with phase_ unchanged and the attribution session still open, so the owner can call
    // stop() again.
    if (!completed) return NotCompleted{completed.error().text()};

    attribution_->end_session();
    const store::MeetingRow &row = *completed;
    // Reports the stored row's values, falling back to the computed duration. A negative count is
    // raised to 0 first, since the unsigned cast would turn -1 into a huge number.
    return Completed{protocol::MeetingCompletedPayload{
                         .meeting_id = row.id,
                         .audio_path = row.audio_path.value_or(""),
                         .transcript_count =
                             static_cast<std::uint64_t>(std::max<std::int64_t>(row.transcript_count, 0)),
                         .duration_s = row.duration_s.value_or(duration_s),
                     },
                     ended.capture_error};
}

}  // namespace veska::recording
