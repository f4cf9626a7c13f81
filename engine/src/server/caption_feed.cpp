// caption.feed: caption turns of an online meeting, relayed while a recording runs.
//
// Each turn is moved onto the recording clock, stored, used to relabel the stored meeting-audio segments it
// overlaps (one speaker.renamed event per changed segment) and handed to speaker attribution; the name
// assignments that attribution made are written last. Turns are taken in list order and the first one
// outside the recording window ends the request: the turns before it stay stored with their events written.
//
// Caption times come from a browser's clock and may be any 64-bit value, so the shift onto the recording
// clock is checked: a turn whose times cannot be represented there lies outside the recording window.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/saturating.h"
#include "clock/utc_clock.h"
#include "protocol/messages.h"
#include "protocol/params.h"
#include "recording/recording.h"
#include "server/methods.h"

namespace veska::server {

using protocol::ErrorCode;

namespace {

// Captions are shown about 1.5 s after the words were spoken.
constexpr std::int64_t kCaptionDelayMs = 1500;

// `utc_ms` on the recording clock (less the caption delay); nothing when that is not a 64-bit value.
std::optional<std::int64_t> on_recording_clock(std::int64_t utc_ms, std::int64_t started_at_utc_ms) {
    std::int64_t since_start, shifted;
    if (__builtin_sub_overflow(utc_ms, started_at_utc_ms, &since_start)) return std::nullopt;
    if (__builtin_sub_overflow(since_start, kCaptionDelayMs, &shifted)) return std::nullopt;
    return shifted;
}

}  // namespace

Answer caption_feed(Call &call) {
    EngineState &state = call.state;
    if (!state.recording)
        return Answer::failure(ErrorCode::NoActiveRecording, protocol::message::kCaptionsNeedRecording);
    recording::Recording &recording = *state.recording;
    if (recording.paused()) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kRecordingPaused);
    auto params = protocol::decode_caption_feed_params(call.request.params);
    if (!params) return Answer::failure(ErrorCode::InvalidParams, protocol::message::kCaptionFeedRequires);

    const std::string &meeting_id = recording.meeting_id();
    const std::int64_t started_at = recording.started_at_utc_ms();
    // How far the recording has got; a start so far back that the distance does not fit counts as the largest.
    const std::int64_t elapsed = quorix::saturating_sub(clock::utc_ms(), started_at);

    // The events of the turns taken so far go out even when a later turn ends the request.
    std::vector<Event> events;
    for (const protocol::WireTurn &turn : params->turns) {
        const auto start = on_recording_clock(turn.start_utc_ms, started_at);
        const auto end = on_recording_clock(turn.end_utc_ms, started_at);
        if (!start || !end || *start > elapsed || *end < 0)
            return Answer::failure(ErrorCode::ClockUnsynced,
                                   protocol::message::caption_turn_outside_window(turn.start_utc_ms, turn.end_utc_ms))
                .after(std::move(events));

        const std::string &key = turn.speaker_key ? *turn.speaker_key : turn.speaker_name;
        if (auto stored = state.store.record_caption_turn(meeting_id, key, turn.speaker_name, turn.is_local_user,
                                                          *start, *end);
            !stored)
            return Answer::failure(ErrorCode::Internal, stored.error().text()).after(std::move(events));

        auto relabelled = state.store.apply_caption_labels(meeting_id, *start, *end);
        if (!relabelled)
            return Answer::failure(ErrorCode::Internal, relabelled.error().text()).after(std::move(events));
        for (const store::CaptionLabelUpdate &update : *relabelled) {
            events.push_back({"speaker.renamed", {{"meeting_id", meeting_id},
                                                  {"speaker_id", update.speaker_id},
                                                  {"old", update.old_label},
                                                  {"new", update.new_label},
                                                  {"source", "meet_caption"},
                                                  {"start_ms", update.start_ms},
                                                  {"end_ms", update.end_ms}}});
        }

        // The window check above keeps the end at 0 or later; a start before the recording counts from 0.
        recording.attribution().ingest_caption_turn(speakers::CaptionTurn{
            .speaker_key = key,
            .speaker_name = turn.speaker_name,
            .start_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*start, 0)),
            .end_ms = static_cast<std::uint64_t>(*end),
            .is_local_user = turn.is_local_user,
        });
    }

    for (const speakers::NameEventPayload &named : recording.attribution().take_name_assignments()) {
        events.push_back({"speaker.renamed", {{"meeting_id", meeting_id},
                                              {"speaker_id", named.speaker_id},
                                              {"label", named.name},
                                              {"source", "caption_fusion"}}});
    }
    return Answer::success({{"accepted", params->turns.size()}}).after(std::move(events));
}

}  // namespace veska::server
