// recording.start, recording.stop, recording.pause and recording.resume: the only code that makes and drops
// the engine state's recording (recording/recording.h has its steps).
//
// A start either gets the whole recording running or leaves nothing behind. A worker thread that cannot be
// created is fatal: the recording takes down what it started and the engine ends through its server loop.
// engine.shutdown, the end of input, a termination signal and a failed write of output stop a running
// recording as recording.stop does before the engine ends, so a quit never leaves a meeting without its audio.
#include <string>
#include <utility>
#include <variant>

#include "clock/utc_clock.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "protocol/recording_id.h"
#include "protocol/results.h"
#include "recording/recording.h"
#include "server/methods.h"

namespace veska::server {

using protocol::ErrorCode;

namespace {

Event recording_state(const recording::Recording &recording, protocol::RecordingState state) {
    return {"recording.state", protocol::to_json(protocol::RecordingStatePayload{
                                   recording.id(), state, recording.started_at_utc_ms()})};
}

Answer set_paused(Call &call, bool paused) {
    EngineState &state = call.state;
    if (!state.recording) return Answer::failure(ErrorCode::NoActiveRecording, protocol::message::kNoActiveRecording);
    recording::Recording &recording = *state.recording;
    if (recording.paused() == paused)
        return Answer::failure(ErrorCode::InvalidParams, protocol::message::kRecordingAlreadyInState);

    if (paused) {
        recording.pause(state.monotonic_now());
    } else {
        recording.resume(state.monotonic_now());
    }
    return Answer::success({{"state", paused ? "paused" : "recording"}})
        .after({recording_state(recording, paused ? protocol::RecordingState::Paused
                                                  : protocol::RecordingState::Recording)});
}

}  // namespace

Answer recording_start(Call &call) {
    EngineState &state = call.state;
    auto params = protocol::decode_recording_start_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kRecordingStartRequires);
    if (state.recording) return Answer::failure(ErrorCode::RecordingActive, protocol::message::kRecordingActive);

    recording::RecordingRequest request{
        .id = protocol::next_recording_id(call.recording_counter),
        .meeting_name = params->meeting_name,
        .workspace_id = params->workspace_id,
        .started_at_utc_ms = params->started_at_utc_ms.value_or(clock::utc_ms()),
        .mic_device = params->mic_device,
        .system_device = params->system_device,
        .chunk_seconds = params->chunk_seconds.value_or(0),
    };
    recording::RecordingContext context{
        .recordings_dir = state.recordings_dir,
        .db_path = state.db_path,
        .transcription = recording::whisper_chunk_transcription(state.whisper),
        .publish = [outbox = state.outbox](std::string event, nlohmann::json payload) {
            outbox->push_event(std::move(event), std::move(payload));
        },
        .options = *state.recording_options,
    };
    context.options.capture.disk = state.disk_status;
    auto started = recording::Recording::start(request, state.store, context);
    if (!started) {
        const recording::StartFailure &failure = started.error();
        switch (failure.kind) {
        case recording::StartFailure::Kind::store:
            return Answer::failure(ErrorCode::Internal, failure.message);
        case recording::StartFailure::Kind::capture:
            return Answer::failure(ErrorCode::DeviceUnavailable,
                                   protocol::message::cannot_start_capture(failure.message));
        case recording::StartFailure::Kind::thread:
            break;
        }
        return Answer::end(ServeError{ServeError::Kind::fatal, failure.message});
    }
    state.recording = std::move(started).value();
    return Answer::success(protocol::to_json(protocol::RecordingStartResult{request.id, request.started_at_utc_ms}))
        .after({recording_state(*state.recording, protocol::RecordingState::Recording)});
}

Answer stop_recording(EngineState &state) {
    recording::StopOutcome outcome = state.recording->stop(state.store, clock::utc_ms());
    if (auto *failed = std::get_if<recording::NotCompleted>(&outcome))
        return Answer::failure(ErrorCode::Internal, failed->error);

    const recording::Completed &done = std::get<recording::Completed>(outcome);
    const protocol::MeetingCompletedPayload &meeting = done.meeting;
    Event completed{"meeting.completed", protocol::to_json(meeting)};
    state.recording.reset();
    // A file that could not be completed is a failed stop, though the meeting is complete with what the file
    // holds (meeting.completed says so).
    if (done.capture_error)
        return Answer::failure(ErrorCode::Internal, *done.capture_error).after({std::move(completed)});
    const protocol::RecordingStopResult result{meeting.meeting_id, meeting.audio_path, meeting.duration_s};
    return Answer::success(protocol::to_json(result)).after({std::move(completed)});
}

Answer recording_stop(Call &call) {
    if (!call.state.recording)
        return Answer::failure(ErrorCode::NoActiveRecording, protocol::message::kNoActiveRecording);
    return stop_recording(call.state);
}

Answer recording_pause(Call &call) { return set_paused(call, true); }

Answer recording_resume(Call &call) { return set_paused(call, false); }

}  // namespace veska::server
