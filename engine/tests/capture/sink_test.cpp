// The capture sink fed synthetically at 16 kHz (so the resamplers pass audio through unchanged), with the
// real mixer thread driven by short injected waits. Tests wait for conditions, never for fixed times.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/sink.h"
#include "temp_dir.h"

namespace veska::capture {
namespace {

using namespace std::chrono_literals;

// Without a WavFile the sink only mixes in memory. Tests that pass system_enabled as false get the
// microphone alone in the mix.
std::shared_ptr<CaptureSink> make_sink(bool system_enabled, SinkOptions options = {},
                                       std::optional<WavFile> wav = std::nullopt) {
    auto resampler = StreamingResampler::create(16000, ResamplerQuality::fast);
    EXPECT_TRUE(resampler);
    return CaptureSink::create(std::move(resampler.value()), std::move(wav), system_enabled, options);
}

// Starts at scale / n rather than 0, so real samples can be told from zero padding, and peaks at
// 0.5, below the mixer's 0.98 limit, so the limiter leaves it alone.
std::vector<float> ramp(std::size_t n, float scale = 0.5f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = scale * static_cast<float>(i + 1) / static_cast<float>(n);
    return out;
}

// Returns false once the limit has passed, so a stalled mixer fails the test instead of hanging
// it. The condition runs on the calling thread while the mixer is working.
bool wait_until(const std::function<bool()> &condition, std::chrono::seconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A running mixer that is stopped (and joined) when the test is done with it.
class RunningMixer {
public:
    explicit RunningMixer(std::shared_ptr<CaptureSink> sink) {
        auto worker = spawn_mixer(std::move(sink));
        EXPECT_TRUE(worker);
        if (worker) worker_.emplace(std::move(worker).value());
    }
    // A failed ASSERT returns from the test early; the destructor still stops and joins the thread
    // then.
    ~RunningMixer() { stop(); }
    // May be called more than once: the reset makes later calls, including the destructor's,
    // return at once. The stop request must precede the join, which would otherwise wait for a
    // loop that has not been told to end.
    void stop() {
        if (!worker_) return;
        worker_->request_stop();
        worker_->join();
        worker_.reset();
    }

private:
    std::optional<threads::Worker> worker_;
};

// Runs a mixer that is told to stop as it starts: it drains what is queued and ends.
void drain(const std::shared_ptr<CaptureSink> &sink) {
    auto worker = spawn_mixer(sink);
    ASSERT_TRUE(worker);
    // Once join returns, the mixer no longer touches the sink, so callers can check totals and
    // chunks without polling.
    worker->request_stop();
    worker->join();
}

// Takes the samples out of the sink, so a second call yields only what was mixed since. Gives an
// empty vector when there is nothing to take.
std::vector<float> all_mixed(CaptureSink &sink) {
    auto chunk = sink.take_chunk(1);
    return chunk ? chunk->samples : std::vector<float>{};
}

TEST(CaptureSink, QueueKeepsTheNewest32000Samples) {
    auto sink = make_sink(false);
    const auto input = ramp(40000);
    // 8000 samples more than the queue holds. The oldest are dropped, so the mix starts at
    // input[8000]. The 32000 kept are exactly 100 blocks of 320, so no padding follows
    // input.back().
    sink->push_mic(input, 16000, 1);
    EXPECT_EQ(sink->source_queue_len(AudioSource::microphone), 32000u);
    drain(sink);
    const auto mixed = all_mixed(*sink);
    ASSERT_EQ(mixed.size(), 32000u);
    EXPECT_EQ(mixed.front(), input[8000]);
    EXPECT_EQ(mixed.back(), input.back());
}

TEST(CaptureSink, LevelsAreEightTimesTheRmsClamped) {
    struct Case {
        float value;
        std::uint16_t channels;
        float level;
    };
    // 0.05 x 8 = 0.4, while 0.2 x 8 = 1.6 is clamped to 1. The value -3 shows that the sign does
    // not matter, and the stereo case that two equal channels measure the same as one.
    const Case cases[] = {{0.0f, 1, 0.0f}, {0.2f, 1, 1.0f}, {0.05f, 1, 0.4f}, {0.05f, 2, 0.4f}, {-3.0f, 1, 1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto sink = make_sink(true);
        sink->push_mic(std::vector<float>(480 * c.channels, c.value), 16000, c.channels);
        sink->push_system(std::vector<float>(480, c.value), 16000);
        EXPECT_FLOAT_EQ(sink->mic_level(), c.level);
        EXPECT_FLOAT_EQ(sink->system_level(), c.level);
    }

    auto sink = make_sink(true);
    sink->push_system({}, 16000);
    EXPECT_TRUE(sink->system_seen());  // an empty buffer still counts
    EXPECT_EQ(sink->system_level(), 0.0f);

    sink->push_mic(std::vector<float>(480, 0.1f), 16000, 1);
    // Pausing clears the level at once but leaves the 480 samples already queued. The push that
    // follows is discarded, so the queue length stays 480 instead of becoming 960.
    sink->set_paused(true);
    EXPECT_EQ(sink->mic_level(), 0.0f);
    sink->push_mic(std::vector<float>(480, 0.1f), 16000, 1);  // discarded while paused
    EXPECT_EQ(sink->mic_level(), 0.0f);
    EXPECT_EQ(sink->source_queue_len(AudioSource::microphone), 480u);
}

TEST(CaptureSink, StereoMicrophoneIsDownmixedByFrame) {
    auto sink = make_sink(false);
    // Two whole frames and half of a third: (0.1 + 0.3) / 2 = 0.2 and (-0.2 + 0.4) / 2 = 0.1. The
    // rest of the 320-sample block is zero padding.
    sink->push_mic(std::vector<float>{0.1f, 0.3f, -0.2f, 0.4f, 0.9f}, 16000, 2);
    drain(sink);
    const auto mixed = all_mixed(*sink);
    ASSERT_EQ(mixed.size(), 320u);
    EXPECT_FLOAT_EQ(mixed[0], 0.2f);
    EXPECT_FLOAT_EQ(mixed[1], 0.1f);
    EXPECT_EQ(mixed[2], 0.0f);  // the incomplete frame was dropped
}

// Every sample has the same value, so the block's RMS equals its amplitude: -20 dB gives 0.1 and
// -40 dB gives 0.01. Minus infinity stands for digital silence.
std::vector<float> block_at_dbfs(double db) {
    const float amplitude = std::isinf(db) ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    return std::vector<float>(CaptureSink::kBlockSamples, amplitude);
}

TEST(CaptureSink, EachBlockVotesForTheSourceThatSpoke) {
    const double silent = -std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double mic_db;
        double sys_db;
        ChunkSource source;
    };
    const Case cases[] = {
        {"6 dB apart or less: both", -40, -45, ChunkSource::multiple},
        {"microphone 7 dB louder", -40, -47, ChunkSource::microphone},
        {"system 7 dB louder", -47, -40, ChunkSource::system},
        {"system alone", silent, -30, ChunkSource::system},
        {"microphone alone", -49, silent, ChunkSource::microphone},
        {"both below -50", -51, -55, ChunkSource::none},
        {"silence", silent, silent, ChunkSource::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = make_sink(true);
        const auto mic = block_at_dbfs(c.mic_db);
        const auto sys = block_at_dbfs(c.sys_db);
        // Writing the block directly skips the queues and the mixer thread, so each case casts
        // exactly one vote and the chunk's source is that vote. The arguments are the mixed
        // samples, then the microphone's and the system's.
        sink->write_mixed(mic, mic, sys);
        auto chunk = sink->take_chunk(1);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->source, c.source);
    }
}

TEST(CaptureSink, ChunkSourceNeedsSeventyPercentOfTheVotes) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char *name;
        std::uint64_t mic, sys, both;
        ChunkSource source;
    };
    // Blocks where both sources spoke count towards the total, so 6 of 10 microphone votes are
    // only 60% and the chunk is marked multiple. 2^62 votes times 10 do not fit in 64 bits:
    // wrapped, they would come to 2^63, less than the equally wrapped 7 x 2^62, and a
    // microphone-only chunk would miss its 70%. With all counts at the maximum, microphone is
    // expected even though the three are equal.
    const Case cases[] = {
        {"7 of 10 microphone", 7, 3, 0, ChunkSource::microphone},
        {"6 microphone, 3 system, 1 both", 6, 3, 1, ChunkSource::multiple},
        {"7 of 10 system", 3, 7, 0, ChunkSource::system},
        {"both only", 0, 0, 4, ChunkSource::multiple},
        {"no votes", 0, 0, 0, ChunkSource::none},
        {"products saturate instead of wrapping", std::uint64_t{1} << 62, 0, 0, ChunkSource::microphone},
        {"counts at the maximum", kMax, kMax, kMax, ChunkSource::microphone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dominant_source(c.mic, c.sys, c.both), c.source);
    }

    // The same rule applied to the blocks of a real chunk: 7 microphone blocks, 3 silent ones.
    auto sink = make_sink(true);
    const auto loud = block_at_dbfs(-20);
    const auto quiet = block_at_dbfs(-std::numeric_limits<double>::infinity());
    for (int i = 0; i < 7; ++i) sink->write_mixed(loud, loud, quiet);
    // Here the loud block is in the system position, so these are three system votes against seven
    // for the microphone, exactly the 70% needed.
    for (int i = 0; i < 3; ++i) sink->write_mixed(quiet, quiet, loud);
    EXPECT_EQ(sink->take_chunk(1)->source, ChunkSource::microphone);
}

TEST(CaptureSink, MixIsLimitedTo098) {
    auto sink = make_sink(true);
    // The first 320 samples add up to 0.8 + 0.85 x 0.4 = 1.14 and are cut to 0.98. The next 320
    // come to -0.3 + 0.17 = -0.13 and must pass untouched, so the limiter may not scale the whole
    // mix down.
    sink->push_mic(std::vector<float>(320, 0.8f), 16000, 1);
    sink->push_system(std::vector<float>(320, 0.4f), 16000);
    sink->push_mic(std::vector<float>(320, -0.3f), 16000, 1);
    sink->push_system(std::vector<float>(320, 0.2f), 16000);
    drain(sink);
    const auto mixed = all_mixed(*sink);
    ASSERT_EQ(mixed.size(), 640u);
    for (std::size_t i = 0; i < 320; ++i) ASSERT_FLOAT_EQ(mixed[i], 0.98f) << i;
    for (std::size_t i = 320; i < 640; ++i) ASSERT_FLOAT_EQ(mixed[i], -0.3f + 0.85f * 0.2f) << i;
    for (float m : mixed) ASSERT_LE(std::fabs(m), 0.98f);
}

TEST(CaptureSink, LastBlockIsPaddedWithZeros) {
    auto sink = make_sink(false);
    const auto input = ramp(100);
    sink->push_mic(input, 16000, 1);
    drain(sink);
    // The total counts the 220 padding zeros as well as the 100 real samples, so it advances in
    // whole blocks.
    EXPECT_EQ(sink->total_mixed_samples(), 320u);
    const auto mixed = all_mixed(*sink);
    ASSERT_EQ(mixed.size(), 320u);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), mixed.begin()));
    EXPECT_TRUE(std::all_of(mixed.begin() + 100, mixed.end(), [](float s) { return s == 0.0f; }));
}

TEST(CaptureSink, StopWhilePausedDiscardsTheQueues) {
    auto sink = make_sink(true);
    // Both pushes come before the pause, because audio pushed while paused never reaches the
    // queues. What is tested is that the final drain throws away audio that was already waiting.
    sink->push_mic(ramp(1000), 16000, 1);
    sink->push_system(ramp(1000), 16000);
    sink->set_paused(true);
    drain(sink);
    EXPECT_EQ(sink->total_mixed_samples(), 0u);
    EXPECT_FALSE(sink->take_chunk(1));
}

TEST(CaptureSink, TakeChunkWaitsForItsMinimumAndCountsFrames) {
    auto sink = make_sink(false);
    const auto block = ramp(320);
    for (int i = 0; i < 50; ++i) sink->write_mixed(block, block, {});
    // Only 50 x 320 = 16000 samples are ready. The refusal must leave them in place, as the next
    // call expects all of them.
    EXPECT_FALSE(sink->take_chunk(32000));
    auto chunk = sink->take_chunk(1);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->samples.size(), 16000u);
    EXPECT_EQ(chunk->start_frame, 0u);
    EXPECT_FALSE(sink->take_chunk(1));
    sink->write_mixed(block, block, {});
    chunk = sink->take_chunk(1);
    ASSERT_TRUE(chunk);
    // The start frame counts the samples handed out in earlier chunks, which places each chunk in
    // the recording. Taking a chunk does not reduce total_mixed_samples: 16000 + 320.
    EXPECT_EQ(chunk->start_frame, 16000u);
    EXPECT_EQ(chunk->samples.size(), 320u);
    EXPECT_EQ(sink->total_mixed_samples(), 16320u);
}

TEST(CaptureSink, SystemAudioThatNeverArrivesDoesNotHoldUpTheMicrophone) {
    // A wait far longer than the test's own limit: mixing must not depend on it.
    auto sink = make_sink(true, SinkOptions{.source_wait = 60s});
    RunningMixer mixer(sink);
    const auto input = ramp(3200);
    // 3200 samples are ten whole blocks, so the total can reach exactly 3200 and the mix can equal
    // the input with no padding. The polling gives up after 5 seconds, long before the 60-second
    // wait would end.
    sink->push_mic(input, 16000, 1);
    ASSERT_TRUE(wait_until([&] { return sink->total_mixed_samples() == 3200; }));
    mixer.stop();
    EXPECT_EQ(all_mixed(*sink), input);
}

// After both sources were heard, one goes quiet mid-recording. The other keeps delivering, in total more
// than a queue holds; every sample of it must reach the mix, with silence for the quiet one.
TEST(CaptureSink, SourceThatStopsIsMixedAsSilence) {
    for (AudioSource live : {AudioSource::microphone, AudioSource::system}) {
        SCOPED_TRACE(live == AudioSource::microphone ? "microphone live" : "system live");
        quorix::testing::TempDir dir;
        auto wav = WavFile::create(dir / "rec.wav", 16000, 1);
        ASSERT_TRUE(wav);
        auto sink = make_sink(true, SinkOptions{.source_wait = 30ms}, std::move(wav.value()));
        RunningMixer mixer(sink);
        // One silent block from each source marks both as heard, so the mixer has reason to wait
        // for the one that then goes quiet. This block precedes the input, which is why the checks
        // below start at index 320.
        sink->push_mic(std::vector<float>(320, 0.0f), 16000, 1);
        sink->push_system(std::vector<float>(320, 0.0f), 16000);

        const auto input = ramp(48000);
        // The 48000 samples exceed the queue's 32000, so each piece of 3200 must leave the queue
        // before the next is pushed. Without that pause the queue could overflow and drop samples
        // for a reason unrelated to the quiet source.
        for (std::size_t at = 0; at < input.size(); at += 3200) {
            const std::span<const float> piece(input.data() + at, 3200);
            if (live == AudioSource::microphone) {
                sink->push_mic(piece, 16000, 1);
            } else {
                sink->push_system(piece, 16000);
            }
            ASSERT_TRUE(wait_until([&] { return sink->source_queue_len(live) == 0; })) << "stalled at " << at;
        }
        // An empty queue does not show that its last block has been mixed; joining the thread
        // does, so this must come before the mix and the file are read.
        mixer.stop();

        const auto mixed = all_mixed(*sink);
        ASSERT_EQ(mixed.size(), 320u + input.size());
        // The microphone enters the mix at full scale and system audio is scaled by kSystemGain.
        // The quiet source adds nothing, so each sample is just the live input times its gain.
        const float gain = live == AudioSource::microphone ? 1.0f : CaptureSink::kSystemGain;
        for (std::size_t i = 0; i < input.size(); ++i) ASSERT_FLOAT_EQ(mixed[320 + i], gain * input[i]) << i;

        // The file can be taken from the sink once; a second attempt is an error. It is finalized
        // before being read back, and it holds all 48320 samples even though all_mixed has already
        // emptied the sink's own buffer.
        auto file = sink->take_wav();
        ASSERT_TRUE(file);
        EXPECT_EQ(sink->take_wav().error(), "WAV already finalized");
        ASSERT_TRUE(file->finalize());
        auto read = read_wav(dir / "rec.wav");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->samples.size(), 320u + input.size());
    }
}

TEST(CaptureSink, BufferThatCannotBeConvertedCostsOnlyItself) {
    auto sink = make_sink(true);
    // Rate 0 makes the conversion fail, so nothing is queued. The system source still counts as
    // seen, because a buffer did arrive.
    sink->push_mic(std::vector<float>(480, 0.1f), 0, 1);
    sink->push_system(std::vector<float>(480, 0.1f), 0);
    EXPECT_EQ(sink->source_queue_len(AudioSource::microphone), 0u);
    EXPECT_EQ(sink->source_queue_len(AudioSource::system), 0u);
    EXPECT_TRUE(sink->system_seen());

    // The sink must still accept audio after the failure: exactly these 480 samples are queued,
    // with nothing left over from the rejected buffers.
    sink->push_mic(std::vector<float>(480, 0.1f), 16000, 1);
    sink->push_system(std::vector<float>(480, 0.1f), 16000);
    EXPECT_EQ(sink->source_queue_len(AudioSource::microphone), 480u);
    EXPECT_EQ(sink->source_queue_len(AudioSource::system), 480u);
}

}  // namespace
}  // namespace veska::capture
