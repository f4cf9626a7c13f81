// The sink's producers, the mixer's output side (accumulator, votes, WAV file) and the chunk hand-out.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/saturating.h"
#include "capture/sink.h"
#include "log/log.h"

namespace veska::capture {
namespace {

// The time as a plain nanosecond count, which fits the atomic delivery stamps; last_delivery turns
// it back into a time point.
std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 8 x RMS of the buffer as delivered, each sample clamped to -1..1; 0 for an empty buffer.
float level_of(std::span<const float> samples) {
    // Without this an empty buffer would divide 0 by 0 and give a NaN level.
    if (samples.empty()) return 0.0f;
    double sum = 0.0;
    for (float s : samples) {
        // std::clamp passes NaN through, and one NaN would spoil the whole sum, so it counts as
        // silence here. An infinite sample clamps to full scale.
        const double c = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), -1.0, 1.0);
        sum += c * c;
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    // An RMS of 0.05 reads 0.4; from 0.125 upwards the level stays at 1.
    return static_cast<float>(std::min(8.0 * rms, 1.0));
}

// Level of a raw block in dBFS; minus infinity for an empty block or one at the float epsilon or below.
double dbfs(std::span<const float> block) {
    if (block.empty()) return -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (float s : block) sum += static_cast<double>(s) * s;
    const double mean_square = sum / static_cast<double>(block.size());
    // Written as a negation so that a NaN mean is caught too. The cut lies near -69 dBFS, well
    // under the -50 that vote asks for, so it spares log10 a zero without changing a vote.
    if (!(mean_square > 1.1920929e-7)) return -std::numeric_limits<double>::infinity();
    // The factor is 10, not 20, because the mean square is already a power: a constant 0.1 has
    // mean square 0.01, which is -20 dBFS.
    return 10.0 * std::log10(mean_square);
}

enum class Vote { none, microphone, system, both };

// Decides who is heard in one block. Microphone -30 against system -40 is a lead of 10 dB, so
// microphone; -30 against -33 is both; -60 against -45 is system, since the microphone is under
// the activity threshold.
Vote vote(double mic, double sys) {
    constexpr double kActive = -50.0;
    constexpr double kLead = 6.0;
    if (mic >= kActive) {
        // An inactive system side loses whatever the gap: -49 against -52 is microphone although
        // the lead is only 3 dB.
        if (sys < kActive || mic - sys >= kLead) return Vote::microphone;
        if (sys - mic >= kLead) return Vote::system;
        return Vote::both;
    }
    return sys >= kActive ? Vote::system : Vote::none;
}

// Working storage of a producer, one set per audio thread: it grows to the largest buffer once and is then
// reused, so a callback does not allocate per buffer. Per thread rather than per sink, because the buffers are
// used outside the resampler's lock (a queue's lock is never taken while a resampler's is held).
struct ProducerBuffers {
    std::vector<float> downmixed;
    std::vector<float> converted;
};

ProducerBuffers &producer_buffers() {
    thread_local ProducerBuffers buffers;
    return buffers;
}

}  // namespace

// A source names the chunk when it holds at least 70 percent of the votes, compared as votes * 10
// against total * 7 to stay in integers. Votes 7, 2, 1 give 70 >= 70, so microphone; 6, 3, 1 give
// 60 and 30 against 70, so multiple. Silent blocks cast no vote and so do not dilute the share.
ChunkSource dominant_source(std::uint64_t microphone_votes, std::uint64_t system_votes,
                            std::uint64_t both_votes) {
    using quorix::saturating_add, quorix::saturating_mul;
    const std::uint64_t total = saturating_add(saturating_add(microphone_votes, system_votes), both_votes);
    // Must come before the comparisons: with no votes, 0 >= 0 would label silence as microphone.
    if (total == 0) return ChunkSource::none;
    const std::uint64_t needed = saturating_mul<std::uint64_t>(total, 7);
    if (saturating_mul<std::uint64_t>(microphone_votes, 10) >= needed) return ChunkSource::microphone;
    if (saturating_mul<std::uint64_t>(system_votes, 10) >= needed) return ChunkSource::system;
    return ChunkSource::multiple;
}

// Ownership is shared because the stream callbacks and the mixer thread hold their own copies, so
// the sink lasts until the last of them lets go.
std::shared_ptr<CaptureSink> CaptureSink::create(StreamingResampler microphone_resampler,
                                                 std::optional<WavFile> wav, bool system_enabled,
                                                 SinkOptions options, std::shared_ptr<DiskStatus> disk) {
    return std::shared_ptr<CaptureSink>(new CaptureSink(std::move(microphone_resampler), std::move(wav),
                                                        system_enabled, options, std::move(disk)));
}

// Both delivery stamps start at construction, so a source that has not delivered yet still gets
// the full source_wait before the mixer stands in silence for it.
CaptureSink::CaptureSink(StreamingResampler microphone_resampler, std::optional<WavFile> wav,
                         bool system_enabled, SinkOptions options, std::shared_ptr<DiskStatus> disk)
    : options_(options),
      disk_(std::move(disk)),
      system_enabled_(system_enabled),
      microphone_resampler_(std::move(microphone_resampler)),
      wav_(std::move(wav)),
      microphone_delivered_at_(steady_now_ns()),
      system_delivered_at_(steady_now_ns()) {}

void CaptureSink::push_mic(std::span<const float> samples, std::uint32_t sample_rate,
                           std::uint16_t channels) {
    // Refused buffers leave before the delivery stamp, so a lost microphone soon counts as quiet
    // and the mixer stops waiting for it.
    if (paused_.load() || microphone_lost_.load()) return;
    // Measured before the downmix, so channels that cancel each other out still show a level.
    mic_level_.store(level_of(samples));
    mark_delivery(AudioSource::microphone);

    ProducerBuffers &buffers = producer_buffers();
    std::span<const float> mono = samples;
    if (channels >= 2) {
        // The division drops an incomplete last frame: 7 samples in 2 channels make 3 frames.
        buffers.downmixed.resize(samples.size() / channels);
        for (std::size_t f = 0; f < buffers.downmixed.size(); ++f) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
            // Averaging rather than adding keeps full-scale input within full scale: 0.5 and 0.1
            // become 0.3.
            buffers.downmixed[f] = sum / static_cast<float>(channels);
        }
        mono = buffers.downmixed;
    }

    quorix::Status converted;
    {
        std::lock_guard lock(microphone_resampler_lock_);
        converted = microphone_resampler_.process_into(mono, sample_rate, buffers.converted);
    }
    if (!converted) {
        log::warning("microphone resampling failed: " + converted.error());
        return;
    }
    push_source(AudioSource::microphone, buffers.converted);
}

void CaptureSink::push_system(std::span<const float> samples, std::uint32_t sample_rate) {
    if (paused_.load() || system_lost_.load()) return;
    system_level_.store(level_of(samples));
    // From the first accepted buffer on, the mixer waits for system audio as well; until then the
    // microphone alone sets the pace.
    system_seen_.store(true);
    mark_delivery(AudioSource::system);

    ProducerBuffers &buffers = producer_buffers();
    // Carries the failure out of the locked scope, so that logging happens with the lock released.
    std::string start_error;
    quorix::Status converted;
    {
        std::lock_guard lock(system_resampler_lock_);
        // Made on the first buffer, since the sample rate arrives with it. A failed creation
        // leaves this empty, so the next buffer tries again.
        if (!system_resampler_) {
            auto made = StreamingResampler::create(sample_rate, ResamplerQuality::high);
            if (made) {
                system_resampler_.emplace(std::move(made.value()));
            } else {
                start_error = made.error();
            }
        }
        if (system_resampler_) converted = system_resampler_->process_into(samples, sample_rate, buffers.converted);
    }
    if (!start_error.empty()) {
        log::warning("system-audio resampler failed to start: " + start_error);
        return;
    }
    if (!converted) {
        log::warning("system-audio resampling failed: " + converted.error());
        return;
    }
    push_source(AudioSource::system, buffers.converted);
}

void CaptureSink::push_source(AudioSource source, std::span<const float> samples) {
    LockedQueue &q = source == AudioSource::microphone ? microphone_queue_ : system_queue_;
    {
        std::lock_guard lock(q.lock);
        q.queue.push(samples);
    }
    // No lock: a wake-up that the mixer misses is caught by its next look at the queues or its time-out.
    wake_generation_.fetch_add(1);
    wake_.notify_one();
}

void CaptureSink::mark_delivery(AudioSource source) {
    (source == AudioSource::microphone ? microphone_delivered_at_ : system_delivered_at_).store(steady_now_ns());
}

std::chrono::steady_clock::time_point CaptureSink::last_delivery(AudioSource source) const {
    const std::int64_t ns =
        (source == AudioSource::microphone ? microphone_delivered_at_ : system_delivered_at_).load();
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

std::size_t CaptureSink::source_queue_len(AudioSource source) const {
    const LockedQueue &q = source == AudioSource::microphone ? microphone_queue_ : system_queue_;
    std::lock_guard lock(q.lock);
    return q.queue.size();
}

std::size_t CaptureSink::take_source_block(AudioSource source, std::span<float> block) {
    LockedQueue &q = source == AudioSource::microphone ? microphone_queue_ : system_queue_;
    std::lock_guard lock(q.lock);
    return q.queue.take(block);
}

void CaptureSink::write_mixed(std::span<const float> mixed, std::span<const float> microphone,
                              std::span<const float> system) {
    const Vote v = vote(dbfs(microphone), dbfs(system));
    {
        // Samples and vote change under one lock, so take_chunk cannot get a block without its
        // vote.
        std::lock_guard lock(accumulator_lock_);
        accumulator_.samples.insert(accumulator_.samples.end(), mixed.begin(), mixed.end());
        switch (v) {
            case Vote::microphone: ++accumulator_.microphone_votes; break;
            case Vote::system: ++accumulator_.system_votes; break;
            case Vote::both: ++accumulator_.both_votes; break;
            case Vote::none: break;
        }
    }
    total_mixed_.fetch_add(mixed.size());
    // A lock of its own, so a slow disk write does not hold up take_chunk. It is kept through the
    // append, so take_wav cannot move the file away in the middle of a write.
    std::lock_guard lock(wav_lock_);
    if (wav_) {
        // The block stays in the live chunks and the count; only the file misses it.
        if (auto status = wav_->append_f32(mixed); !status) log::warning("WAV append failed: " + status.error());
        if (disk_) disk_->record(wav_->write_error());
    }
}

// Hands over everything accumulated, not just min_samples. With a minimum of 0 and nothing
// accumulated it answers an empty chunk whose source is none.
std::optional<CaptureChunk> CaptureSink::take_chunk(std::uint64_t min_samples) {
    std::lock_guard lock(accumulator_lock_);
    const std::uint64_t samples = accumulator_.samples.size();
    if (samples < min_samples) return std::nullopt;
    CaptureChunk chunk;
    // fetch_add answers the old total, so chunks join without gaps: 16000 samples and then 8000
    // start at frames 0 and 16000.
    chunk.start_frame = handed_out_samples_.fetch_add(samples);
    chunk.source = dominant_source(accumulator_.microphone_votes, accumulator_.system_votes,
                                   accumulator_.both_votes);
    chunk.samples = std::move(accumulator_.samples);
    // Zeroes the votes for the next chunk and gives the moved-from vector a defined, empty state.
    accumulator_ = Accumulator{};
    return chunk;
}

void CaptureSink::set_paused(bool paused) {
    if (paused) {
        paused_.store(true);
        mic_level_.store(0.0f);
        system_level_.store(0.0f);
        return;
    }
    // Neither source counts as having gone quiet for the time of the pause.
    mark_delivery(AudioSource::microphone);
    // Both stamps are renewed before the flag is cleared, because the mixer may read them as soon
    // as it sees the sink running. After a pause of 10 seconds the old stamps would make it mix
    // silence at once.
    mark_delivery(AudioSource::system);
    paused_.store(false);
    wake_mixer();
}

void CaptureSink::source_lost(AudioSource source) {
    // The flag first, so that no later buffer can store a level after the zero.
    if (source == AudioSource::microphone) {
        microphone_lost_.store(true);
        mic_level_.store(0.0f);
    } else {
        system_lost_.store(true);
        system_level_.store(0.0f);
    }
}

void CaptureSink::wake_mixer() {
    {
        // Under the lock, so a mixer between its last look and its wait cannot miss this.
        std::lock_guard lock(wake_lock_);
        wake_generation_.fetch_add(1);
    }
    wake_.notify_all();
}

// The caller must read the generation before it looks at the queues and flags, as Mixer::run does.
// If it read 5 and a push has since made it 6, the predicate is already true and the call returns
// without sleeping. The predicate also absorbs spurious wake-ups.
void CaptureSink::wait_for_producers(std::uint64_t seen_generation, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(wake_lock_);
    wake_.wait_for(lock, timeout, [&] { return wake_generation_.load() != seen_generation; });
}

quorix::Result<WavFile> CaptureSink::take_wav() {
    std::lock_guard lock(wav_lock_);
    if (!wav_) return quorix::fail("WAV already finalized");
    WavFile file = std::move(*wav_);
    // A moved-from optional still counts as engaged; the reset is what makes a second call fail
    // and write_mixed skip the file.
    wav_.reset();
    return file;
}

}  // namespace veska::capture
