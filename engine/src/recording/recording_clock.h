// The recording clock of live segments: wall-clock milliseconds since the recording started, pauses
// included, the same clock that caption turns are measured on.
//
// A chunk's position comes from the capture as a count of mixed frames (16 kHz mono samples, the sink's one
// format), and a paused capture mixes nothing,
// so frames alone would make every segment after a pause too early by the time spent paused. The clock
// keeps, for every pause, the mixed-frame position at which recording went on and how long the pause
// lasted; a frame position maps to its audio time plus every pause that came before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace veska::recording {

struct SegmentTimes {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;

    bool operator==(const SegmentTimes &) const = default;
};

class RecordingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Called by the request thread when the recording pauses and when it resumes; `resume_frame` is the
    // mixed-frame position where the audio recorded after the pause begins. A resume without a pause, or a
    // second pause, changes nothing.
    void pause(TimePoint at);
    void resume(std::uint64_t resume_frame, TimePoint at);

    // The times of `frames` mixed frames from `start_frame` on: the start with every pause that resumed at or
    // before it, the end also with the pauses that fall inside the chunk. Frame products and sums stop at the
    // largest unsigned value, and a time beyond the signed 64-bit range is written as 0.
    SegmentTimes segment_times(std::uint64_t start_frame, std::uint64_t frames) const;

private:
    struct Pause {
        std::uint64_t resume_frame = 0;
        std::uint64_t paused_ms = 0;
    };

    mutable std::mutex mutex_;
    std::vector<Pause> pauses_;  // in resume order, so resume frames never decrease
    std::optional<TimePoint> paused_at_;
};

}  // namespace veska::recording
