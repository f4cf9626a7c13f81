// recording.start, recording.stop, recording.pause and recording.resume: the only code that fills and empties
// the recording fields of the engine state.
//
// A start either gets the whole recording running (meeting row, capture, speaker attribution, level emitter,
// chunk transcriber) or leaves nothing behind: a capture that cannot start takes its meeting row with it.
// A worker thread that cannot be created is fatal; the engine tears down what it started and ends.
//
// A stop ends the workers and the capture before the meeting row is completed, the chunk transcriber
// included: it processes the recording's last chunk first, so the completed row's transcript count and
// `meeting.completed` count every segment. engine.shutdown and the end of input stop a running recording
// the same way before the engine ends, so a quit never leaves a meeting without its audio.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "log/log.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/recording_id.h"
#include "protocol/results.h"
#include "server/live_workers.h"
#include "server/methods.h"
#include "clock/utc_clock.h"

namespace veska::server {

using protocol::ErrorCode;

namespace {

quorix::Status emit_recording_state(Call &call, protocol::RecordingState state) {
    const ActiveRecording &active = *call.state.active;
    return call.emit("recording.state", protocol::to_json(protocol::RecordingStatePayload{
                                            active.recording_id, state, active.started_at_utc_ms}));
}

// Everything recording.start made, torn down again because a worker thread could not be created; then the
// engine ends. The meeting row and the file go too: a recording that could not run is not kept.
[[noreturn]] void abandon_start(EngineState &state, const std::string &meeting_id, std::optional<Worker> level_worker,
                                const std::string &error) {
    if (level_worker) {
        level_worker->request_stop();
        level_worker->join();
    }
    std::filesystem::path wav_path;
    if (state.capture) {
        wav_path = state.capture->wav_path();
        state.capture.reset();
    }
    (void)state.store.delete_meeting(meeting_id);
    if (!wav_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(wav_path, ignored);
    }
    log::report(error);
    std::_Exit(1);
}

}  // namespace

Outcome recording_start(Call &call) {
    EngineState &state = call.state;
    auto params = protocol::decode_recording_start_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kRecordingStartRequires));
    if (state.active) return after(call.fail(ErrorCode::RecordingActive, protocol::message::kRecordingActive));

    const std::string id = protocol::next_recording_id(call.recording_counter);
    const std::int64_t started_at = params->started_at_utc_ms.value_or(clock::utc_ms());

    store::MeetingRow row;
    row.id = id;
    row.title = params->meeting_name;
    row.workspace_id = params->workspace_id;
    row.created_at_utc_ms = started_at;
    row.started_at_utc_ms = started_at;
    if (auto created = state.store.create_meeting(row); !created)
        return after(call.fail(ErrorCode::Internal, created.error().text()));

    {
        std::error_code ignored;
        std::filesystem::create_directories(state.recordings_dir, ignored);
    }
    const std::filesystem::path wav_path = state.recordings_dir / (id + ".wav");
    // A capture that fails to start removes the file it created itself, and never one that was there before.
    auto capture = capture::MicCapture::start(wav_path, params->mic_device, params->system_device,
                                              state.recording_options.capture);
    if (!capture) {
        (void)state.store.delete_meeting(id);
        return after(call.fail(ErrorCode::DeviceUnavailable, protocol::message::cannot_start_capture(capture.error())));
    }
    std::shared_ptr<capture::CaptureSink> sink = capture->sink();

    auto timeline = std::make_shared<speakers::SpeakerTimeline>();
    auto coordinator = std::make_shared<speakers::SpeakerAttributionCoordinator>(timeline);
    coordinator->begin_session(true);

    auto level_worker =
        spawn_audio_level_emitter(sink, state.outbox, LevelEmitterOptions{state.recording_options.level_interval});
    state.capture.emplace(std::move(capture).value());
    if (!level_worker) abandon_start(state, id, std::nullopt, level_worker.error());

    auto clock = std::make_shared<RecordingClock>();
    std::optional<Worker> chunk_worker;
    if (params->chunk_seconds && *params->chunk_seconds != 0) {
        ChunkTranscriberJob job{
            .transcription = whisper_chunk_transcription(state.whisper),
            .sink = sink,
            .outbox = state.outbox,
            .db_path = state.db_path,
            .meeting_id = id,
            .chunk_seconds = *params->chunk_seconds,
            .clock = clock,
        };
        ChunkTranscriberOptions options;
        options.poll_interval = state.recording_options.chunk_poll_interval;
        auto spawned = spawn_chunk_transcriber(std::move(job), std::move(options));
        if (!spawned) abandon_start(state, id, std::move(level_worker).value(), spawned.error());
        chunk_worker.emplace(std::move(spawned).value());
    }

    state.attribution = Attribution{std::move(coordinator), std::move(timeline)};
    state.level_worker.emplace(std::move(level_worker).value());
    state.chunk_worker = std::move(chunk_worker);
    state.recording_clock = std::move(clock);
    state.active = ActiveRecording{id, id, started_at, false};

    if (auto sent = emit_recording_state(call, protocol::RecordingState::Recording); !sent) return after(sent);
    return after(call.reply(protocol::to_json(protocol::RecordingStartResult{id, started_at})));
}

quorix::Result<StopAnswer> stop_recording(Output &out, std::uint64_t &seq, EngineState &state) {
    const std::string meeting_id = state.active->meeting_id;
    const std::int64_t completed_at = clock::utc_ms();

    std::optional<Worker> level_worker = std::exchange(state.level_worker, std::nullopt);
    if (level_worker) level_worker->request_stop();

    std::optional<std::string> audio_path;
    std::optional<double> recorded_s;
    if (state.capture) {
        capture::MicCapture capture = std::move(*state.capture);
        state.capture.reset();
        auto recorded = std::move(capture).finalize();
        // The engine cannot go on without knowing whether its recording is on disk.
        if (!recorded) return quorix::fail("capture finalize failed: " + recorded.error());
        audio_path = recorded->wav_path.string();
        recorded_s = recorded->duration_s;
    }
    if (level_worker) level_worker->join();

    // The transcriber's last chunk is the end of the finalised capture; its segment is stored before the row
    // is completed and counted.
    if (std::optional<Worker> chunk_worker = std::exchange(state.chunk_worker, std::nullopt)) {
        chunk_worker->request_stop();
        chunk_worker->join();
    }

    const double duration_s =
        recorded_s ? *recorded_s
                   : static_cast<double>(std::max<std::int64_t>(completed_at - state.active->started_at_utc_ms, 0)) / 1000.0;
    std::optional<std::string_view> stored_path;
    if (audio_path) stored_path = *audio_path;
    auto completed = state.store.complete_meeting(meeting_id, stored_path, completed_at, duration_s);
    if (!completed) return StopAnswer(quorix::fail(completed.error()));

    state.active.reset();
    state.recording_clock.reset();
    if (state.attribution) {
        state.attribution->coordinator->end_session();
        state.attribution.reset();
    }

    const store::MeetingRow &row = *completed;
    protocol::MeetingCompletedPayload payload{
        .meeting_id = row.id,
        .audio_path = row.audio_path.value_or(""),
        .transcript_count = static_cast<std::uint64_t>(std::max<std::int64_t>(row.transcript_count, 0)),
        .duration_s = row.duration_s.value_or(duration_s),
    };
    if (auto sent = emit_event(out, seq, "meeting.completed", protocol::to_json(payload)); !sent)
        return quorix::fail(sent.error());
    return StopAnswer(protocol::RecordingStopResult{payload.meeting_id, payload.audio_path, payload.duration_s});
}

Outcome recording_stop(Call &call) {
    if (!call.state.active) return after(call.fail(ErrorCode::NoActiveRecording, protocol::message::kNoActiveRecording));
    auto stopped = stop_recording(call.out, call.seq, call.state);
    if (!stopped) return quorix::fail(stopped.error());
    if (!*stopped) return after(call.fail(ErrorCode::Internal, stopped->error().text()));
    return after(call.reply(protocol::to_json(stopped->value())));
}

namespace {

Outcome set_paused(Call &call, bool paused) {
    EngineState &state = call.state;
    if (!state.active) return after(call.fail(ErrorCode::NoActiveRecording, protocol::message::kNoActiveRecording));
    if (state.active->paused == paused)
        return after(call.fail(ErrorCode::InvalidParams, protocol::message::kRecordingAlreadyInState));

    state.active->paused = paused;
    const auto now = state.monotonic_now();
    if (paused) {
        if (state.recording_clock) state.recording_clock->pause(now);
        if (state.capture) state.capture->set_paused(true);
    } else {
        if (state.capture && state.recording_clock) {
            // Nothing is mixed while paused, so the audio recorded after the pause starts behind what is mixed
            // and what the queues still hold from before it.
            const auto &sink = *state.capture->sink();
            const std::uint64_t queued = std::max(sink.source_queue_len(capture::AudioSource::microphone),
                                                  sink.source_queue_len(capture::AudioSource::system));
            const std::uint64_t frames = (sink.total_mixed_samples() + queued) / std::max<std::uint16_t>(sink.channels(), 1);
            // Registered before the capture resumes, so no chunk of later audio can be timed without it.
            state.recording_clock->resume(frames, now);
        }
        if (state.capture) state.capture->set_paused(false);
    }
    if (auto sent = emit_recording_state(call, paused ? protocol::RecordingState::Paused
                                                      : protocol::RecordingState::Recording);
        !sent)
        return after(sent);
    return after(call.reply({{"state", paused ? "paused" : "recording"}}));
}

}  // namespace

Outcome recording_pause(Call &call) { return set_paused(call, true); }

Outcome recording_resume(Call &call) { return set_paused(call, false); }

}  // namespace veska::server
