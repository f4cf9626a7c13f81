// Capture sink: the meeting point of a recording's two audio sources.
//
// Producers (the microphone and system-audio callbacks) measure a level, convert their buffer to 16 kHz mono
// and append it to a capped queue; they never wait on the mixer. From the queues on, everything is 16 kHz
// mono (kEngineSampleRate): a sample is a frame, and nothing downstream carries a rate or a channel count.
// The mixer thread (`spawn_mixer`) mixes the two queues in 20 ms blocks into the recording's WAV file and the
// live-chunk accumulator and votes which source was speaking; the chunk transcriber takes chunks with
// `take_chunk`, the level emitter reads the levels. Every lock (each queue, each resampler, the accumulator,
// the WAV file) is taken alone, never two at once; levels, counters and flags are atomics so readers and the
// pause never wait.
//
// Each source has its own wait: once one source has delivered nothing for `SinkOptions::source_wait`, the
// mixer goes on with the other and mixes silence in its place, so a source that stops never stalls the mix or
// makes the other lose audio. Before the first system buffer arrives the mixer paces on the microphone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "capture/disk_status.h"
#include "capture/resample.h"
#include "capture/source_queue.h"
#include "capture/wav.h"
#include "base/result.h"
#include "threads/worker.h"

namespace veska::capture {

// The dominant source of a live chunk.
enum class ChunkSource { microphone, system, multiple, none };

struct CaptureChunk {
    std::vector<float> samples;     // 16 kHz mono
    std::uint64_t start_frame = 0;  // samples handed out before this chunk
    ChunkSource source = ChunkSource::none;
};

enum class AudioSource { microphone, system };

struct SinkOptions {
    // The mixer's longest sleep, and how long a source may deliver nothing before the mixer goes on without
    // it. Must exceed the sources' normal buffer period.
    std::chrono::nanoseconds source_wait = std::chrono::milliseconds(100);
};

// Microphone when it has at least 70 % of the votes, else system at 70 %, else multiple; none without
// votes. The products saturate instead of wrapping.
ChunkSource dominant_source(std::uint64_t microphone_votes, std::uint64_t system_votes,
                            std::uint64_t both_votes);

class CaptureSink {
public:
    static constexpr std::size_t kQueueCapacity = 32000;  // 2 s at 16 kHz per source
    static constexpr std::size_t kBlockSamples = 320;     // 20 ms
    static constexpr float kSystemGain = 0.85f;
    static constexpr float kMixLimit = 0.98f;

    // `microphone_resampler` converts from the microphone's rate (fast quality); `wav` is the recording's
    // file, absent only where nothing is recorded to disk.
    static std::shared_ptr<CaptureSink> create(StreamingResampler microphone_resampler,
                                               std::optional<WavFile> wav, bool system_enabled,
                                               SinkOptions options = {}, std::shared_ptr<DiskStatus> disk = {});

    // Producers, called from audio threads. `push_mic` takes interleaved samples of `channels` channels.
    void push_mic(std::span<const float> samples, std::uint32_t sample_rate, std::uint16_t channels);
    void push_system(std::span<const float> samples, std::uint32_t sample_rate);

    // The mixer's side.
    std::size_t source_queue_len(AudioSource source) const;
    // Fills `block` from the front of the queue, zeros after what it held; returns the samples taken.
    std::size_t take_source_block(AudioSource source, std::span<float> block);
    void write_mixed(std::span<const float> mixed, std::span<const float> microphone,
                     std::span<const float> system);

    // All mixed samples since the last chunk, once at least `min_samples` are there.
    std::optional<CaptureChunk> take_chunk(std::uint64_t min_samples);

    float mic_level() const { return mic_level_.load(); }
    float system_level() const { return system_level_.load(); }
    std::uint64_t total_mixed_samples() const { return total_mixed_.load(); }
    bool system_enabled() const { return system_enabled_; }
    bool system_seen() const { return system_seen_.load(); }
    bool paused() const { return paused_.load(); }

    // While paused both producers discard their buffers and the mixer idles; pausing zeroes both levels.
    void set_paused(bool paused);
    // A source whose stream has ended (its device or the audio server gone): its level reads 0 from now on
    // and anything it still delivers is ignored.
    void source_lost(AudioSource source);
    // Wakes every waiter; the mixer's stop flag calls it when it is set.
    void wake_mixer();
    // Takes the WAV file out for finalisation: "WAV already finalized" when it is gone.
    quorix::Result<WavFile> take_wav();

private:
    friend class Mixer;

    CaptureSink(StreamingResampler microphone_resampler, std::optional<WavFile> wav, bool system_enabled,
                SinkOptions options, std::shared_ptr<DiskStatus> disk);
    void push_source(AudioSource source, std::span<const float> samples);
    void mark_delivery(AudioSource source);
    std::chrono::steady_clock::time_point last_delivery(AudioSource source) const;
    std::uint64_t wake_generation() const { return wake_generation_.load(); }
    void wait_for_producers(std::uint64_t seen_generation, std::chrono::nanoseconds timeout);

    struct LockedQueue {
        mutable std::mutex lock;
        SourceQueue queue{kQueueCapacity};
    };
    struct Accumulator {
        std::vector<float> samples;
        std::uint64_t microphone_votes = 0;
        std::uint64_t system_votes = 0;
        std::uint64_t both_votes = 0;
    };

    const SinkOptions options_;
    // Told of every write to the WAV file; none: failures are not reported anywhere.
    const std::shared_ptr<DiskStatus> disk_;
    const bool system_enabled_;

    std::mutex accumulator_lock_;
    Accumulator accumulator_;
    LockedQueue microphone_queue_;
    LockedQueue system_queue_;
    std::mutex microphone_resampler_lock_;
    StreamingResampler microphone_resampler_;
    std::mutex system_resampler_lock_;
    std::optional<StreamingResampler> system_resampler_;
    std::mutex wav_lock_;
    std::optional<WavFile> wav_;

    // The mixer sleeps on this; the lock guards nothing but the wait itself.
    std::mutex wake_lock_;
    std::condition_variable wake_;
    std::atomic<std::uint64_t> wake_generation_{0};

    std::atomic<std::uint64_t> total_mixed_{0};
    std::atomic<std::uint64_t> handed_out_samples_{0};
    std::atomic<float> mic_level_{0.0f};
    std::atomic<float> system_level_{0.0f};
    std::atomic<bool> paused_{false};
    std::atomic<bool> system_seen_{false};
    std::atomic<bool> microphone_lost_{false};
    std::atomic<bool> system_lost_{false};
    // Steady-clock nanoseconds of each source's last buffer.
    std::atomic<std::int64_t> microphone_delivered_at_;
    std::atomic<std::int64_t> system_delivered_at_;
};

// Starts the mixer thread. It runs until it is told to stop (then drains the queues, the last block padded
// with zeros) or until it is told to stop while paused (then it ends at once and queued audio is discarded).
quorix::Result<threads::Worker> spawn_mixer(std::shared_ptr<CaptureSink> sink);

}  // namespace veska::capture
