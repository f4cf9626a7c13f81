/*
 * Maps frame positions in the captured audio to milliseconds of recording time by adding back the
 * pauses. pause() notes the moment, resume() turns it into a length tied to a frame, and
 * segment_times() sums those entries, all under one mutex because different threads call them.
 */
#include "recording/recording_clock.h"

#include <limits>

#include "base/saturating.h"
#include "capture/resample.h"

namespace veska::recording {

namespace {

using quorix::saturating_add;

std::uint64_t frames_to_ms(std::uint64_t frames) {
    return quorix::saturating_mul<std::uint64_t>(frames, 1000) / capture::kEngineSampleRate;
}

std::int64_t to_signed(std::uint64_t ms) {
    return ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

void RecordingClock::pause(TimePoint at) {
    std::lock_guard lock(mutex_);
    // A repeated pause keeps the earlier start.
    if (!paused_at_) paused_at_ = at;
}

void RecordingClock::resume(std::uint64_t resume_frame, TimePoint at) {
    std::lock_guard lock(mutex_);
    if (!paused_at_) return;
    auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(at - *paused_at_).count();
    paused_at_.reset();
    // Pauses under 1 ms truncate to 0 and are dropped.
    if (paused <= 0) return;
    // Keeps the entries ordered by frame.
    if (!pauses_.empty() && resume_frame < pauses_.back().resume_frame) resume_frame = pauses_.back().resume_frame;
    pauses_.push_back({resume_frame, static_cast<std::uint64_t>(paused)});
}

SegmentTimes RecordingClock::segment_times(std::uint64_t start_frame, std::uint64_t frames) const {
    const std::uint64_t end_frame = saturating_add(start_frame, frames);
    std::uint64_t paused_before = 0;
    std::uint64_t paused_within = 0;
    {
        std::lock_guard lock(mutex_);
        for (const Pause &pause : pauses_) {
            // At 16 kHz with a 5000 ms pause at frame 32000, a chunk starting there begins at 7000
            // ms; one covering 16000 to 48000 runs from 1000 to 8000 ms.
            if (pause.resume_frame <= start_frame) {
                paused_before = saturating_add(paused_before, pause.paused_ms);
            } else if (pause.resume_frame < end_frame) {
                paused_within = saturating_add(paused_within, pause.paused_ms);
            }
        }
    }
    const std::uint64_t start = saturating_add(frames_to_ms(start_frame), paused_before);
    const std::uint64_t end = saturating_add(saturating_add(start, frames_to_ms(frames)), paused_within);
    return {to_signed(start), to_signed(end)};
}

}  // namespace veska::recording
