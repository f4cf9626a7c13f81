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
#include <limits>
#include <optional>
#include <string>

#include "protocol/messages.h"
#include "protocol/params.h"
#include "server/methods.h"
#include "clock/utc_clock.h"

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

// How far the recording has got; a start so far back that the distance does not fit counts as the largest.
std::int64_t elapsed_ms(std::int64_t now, std::int64_t started_at_utc_ms) {
    std::int64_t elapsed;
    if (__builtin_sub_overflow(now, started_at_utc_ms, &elapsed)) return std::numeric_limits<std::int64_t>::max();
    return elapsed;
}

}  // namespace

Outcome caption_feed(Call &call) {
    EngineState &state = call.state;
    if (!state.active)
        return after(call.fail(ErrorCode::NoActiveRecording, protocol::message::kCaptionsNeedRecording));
    if (state.active->paused) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kRecordingPaused));
    auto params = protocol::decode_caption_feed_params(call.request.params);
    if (!params) return after(call.fail(ErrorCode::InvalidParams, protocol::message::kCaptionFeedRequires));

    const ActiveRecording active = *state.active;
    const std::int64_t elapsed = elapsed_ms(clock::utc_ms(), active.started_at_utc_ms);

    for (const protocol::WireTurn &turn : params->turns) {
        const auto start = on_recording_clock(turn.start_utc_ms, active.started_at_utc_ms);
        const auto end = on_recording_clock(turn.end_utc_ms, active.started_at_utc_ms);
        if (!start || !end || *start > elapsed || *end < 0)
            return after(call.fail(ErrorCode::ClockUnsynced,
                                   protocol::message::caption_turn_outside_window(turn.start_utc_ms, turn.end_utc_ms)));

        const std::string &key = turn.speaker_key ? *turn.speaker_key : turn.speaker_name;
        if (auto stored = state.store.record_caption_turn(active.meeting_id, key, turn.speaker_name,
                                                          turn.is_local_user, *start, *end);
            !stored)
            return after(call.fail(ErrorCode::Internal, stored.error().text()));

        auto relabelled = state.store.apply_caption_labels(active.meeting_id, *start, *end);
        if (!relabelled) return after(call.fail(ErrorCode::Internal, relabelled.error().text()));
        for (const store::CaptionLabelUpdate &update : *relabelled) {
            if (auto sent = call.emit("speaker.renamed", {{"meeting_id", active.meeting_id},
                                                          {"speaker_id", update.speaker_id},
                                                          {"old", update.old_label},
                                                          {"new", update.new_label},
                                                          {"source", "meet_caption"},
                                                          {"start_ms", update.start_ms},
                                                          {"end_ms", update.end_ms}});
                !sent)
                return after(sent);
        }

        if (state.attribution) {
            // The window check above keeps the end at 0 or later; a start before the recording counts from 0.
            state.attribution->coordinator->ingest_caption_turn(speakers::CaptionTurn{
                .speaker_key = key,
                .speaker_name = turn.speaker_name,
                .start_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*start, 0)),
                .end_ms = static_cast<std::uint64_t>(*end),
                .is_local_user = turn.is_local_user,
            });
        }
    }

    if (state.attribution) {
        for (const speakers::NameEventPayload &named : state.attribution->coordinator->take_name_assignments()) {
            if (auto sent = call.emit("speaker.renamed", {{"meeting_id", active.meeting_id},
                                                          {"speaker_id", named.speaker_id},
                                                          {"label", named.name},
                                                          {"source", "caption_fusion"}});
                !sent)
                return after(sent);
        }
    }
    return after(call.reply({{"accepted", params->turns.size()}}));
}

}  // namespace veska::server
