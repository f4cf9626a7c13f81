// The mixer thread: turns the two source queues into one stream of 20 ms blocks.
//
// A block is mixed when both sources have one ready, or the microphone has one and system audio is not
// (yet) part of the recording. When only one side has a block, the mixer waits for the other at most until
// that source has been quiet for the sink's `source_wait` and then mixes silence in its place: timing the
// wait per source, rather than per wake-up, is what keeps a live microphone from being held up (and its
// queue from overflowing) by system audio that stopped, and the other way round.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "capture/sink.h"
#include "log/log.h"

namespace veska::capture {

class Mixer {
public:
    Mixer(CaptureSink &sink, const threads::StopFlag &stop) : sink_(sink), stop_(stop) {}

    void run() {
        const auto wait = sink_.options_.source_wait;
        for (;;) {
            const std::uint64_t generation = sink_.wake_generation();
            const bool stopping = stop_.requested();
            if (sink_.paused()) {
                if (stopping) return;  // what is still queued belongs to the pause and is discarded
                sink_.wait_for_producers(generation, wait);
                continue;
            }
            const std::size_t mic = sink_.source_queue_len(AudioSource::microphone);
            const std::size_t sys = sink_.source_queue_len(AudioSource::system);
            if (stopping && mic == 0 && sys == 0) return;
            if (!stopping) {
                const auto sleep = time_until_block(mic, sys);
                if (sleep > std::chrono::nanoseconds::zero()) {
                    sink_.wait_for_producers(generation, sleep);
                    continue;
                }
            }
            mix_one_block();
        }
    }

private:
    // Zero when a block can be mixed now, otherwise how long to sleep before looking again.
    std::chrono::nanoseconds time_until_block(std::size_t mic, std::size_t sys) const {
        const auto wait = sink_.options_.source_wait;
        const bool mic_ready = mic >= CaptureSink::kBlockSamples;
        const bool sys_ready = sys >= CaptureSink::kBlockSamples;
        const bool system_paces = sink_.system_enabled() && sink_.system_seen();
        if (mic_ready && (sys_ready || !system_paces)) return std::chrono::nanoseconds::zero();
        if (!mic_ready && !sys_ready) return wait;
        // One side is ready: go on once the other has been quiet for the wait.
        const AudioSource missing = mic_ready ? AudioSource::system : AudioSource::microphone;
        const auto quiet = std::chrono::steady_clock::now() - sink_.last_delivery(missing);
        if (quiet >= wait) return std::chrono::nanoseconds::zero();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(wait - quiet);
    }

    void mix_one_block() {
        sink_.take_source_block(AudioSource::microphone, mic_);
        sink_.take_source_block(AudioSource::system, sys_);
        float peak = 0.0f;
        for (std::size_t i = 0; i < mixed_.size(); ++i) {
            float m = mic_[i] + CaptureSink::kSystemGain * sys_[i];
            if (!std::isfinite(m)) m = 0.0f;  // a broken sample must not silence or poison the block
            mixed_[i] = m;
            peak = std::max(peak, std::fabs(m));
        }
        if (peak > CaptureSink::kMixLimit) {
            // One gain for the whole block keeps its shape; the clamp only absorbs float rounding.
            const float gain = CaptureSink::kMixLimit / peak;
            for (float &m : mixed_) m = std::clamp(m * gain, -CaptureSink::kMixLimit, CaptureSink::kMixLimit);
        }
        sink_.write_mixed(mixed_, mic_, sys_);
    }

    CaptureSink &sink_;
    const threads::StopFlag &stop_;
    std::array<float, CaptureSink::kBlockSamples> mic_{};
    std::array<float, CaptureSink::kBlockSamples> sys_{};
    std::array<float, CaptureSink::kBlockSamples> mixed_{};
};

quorix::Result<threads::Worker> spawn_mixer(std::shared_ptr<CaptureSink> sink) {
    // The mixer sleeps on the sink's wait, not on the flag's, so a stop wakes it there.
    auto wake = [sink] { sink->wake_mixer(); };
    return threads::Worker::spawn("mixer thread", [sink](const threads::StopFlag &stop) {
        try {
            Mixer(*sink, stop).run();
        } catch (const std::exception &e) {
            log::warning(std::string("mixer thread failed: ") + e.what());
        }
    }, std::move(wake));
}

}  // namespace veska::capture
