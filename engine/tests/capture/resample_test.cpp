// Resampling: the streaming converters' block accounting and signal fidelity, and the offline conversion.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/resample.h"

namespace veska::capture {
namespace {

// Tests that loop over this run once for each listed quality, so a new enumerator gets no coverage
// until it is added here; name_of would label it "high" until it is given its own case.
constexpr ResamplerQuality kQualities[] = {ResamplerQuality::fast, ResamplerQuality::high};

const char *name_of(ResamplerQuality q) { return q == ResamplerQuality::fast ? "fast" : "high"; }

// Uses EXPECT rather than ASSERT because ASSERT returns without a value and cannot be used in a
// function that returns one.
StreamingResampler make(std::uint32_t rate, ResamplerQuality quality) {
    auto made = StreamingResampler::create(rate, quality);
    EXPECT_TRUE(made) << made.error();
    return std::move(made.value());
}

// Rises from 0 to just under 1, so ramp(4) is 0, 0.25, 0.5, 0.75. Neighbouring samples differ, so
// a dropped, repeated or moved sample shows up in a comparison.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i) / static_cast<float>(n);
    return out;
}

TEST(StreamingResampler, SixteenKilohertzPassesThroughUnchanged) {
    for (auto quality : kQualities) {
        SCOPED_TRACE(name_of(quality));
        auto r = make(16000, quality);
        // None of these sizes is a multiple of 512, so a converter that held back partial blocks
        // at 16 kHz would leave samples pending.
        for (std::size_t n : {1u, 480u, 2000u}) {
            const auto in = ramp(n);
            auto out = r.process(in, 16000);
            ASSERT_TRUE(out);
            EXPECT_EQ(out.value(), in);
            EXPECT_EQ(r.pending_frames(), 0u);
        }
    }
}

TEST(StreamingResampler, ConvertsWhole512FrameBlocksAndKeepsTheRestPending) {
    for (auto quality : kQualities) {
        SCOPED_TRACE(name_of(quality));
        auto r = make(48000, quality);
        const std::vector<float> buffer(480, 0.1f);
        auto first = r.process(buffer, 48000);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->empty());
        EXPECT_EQ(r.pending_frames(), 480u);

        // 480 + 480 = 960 frames hold one block of 512 and leave 448. The block is worth 170.67
        // output samples, of which 170 are delivered now.
        auto second = r.process(buffer, 48000);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->size(), 170u);  // one block: 512 / 3
        EXPECT_EQ(r.pending_frames(), 448u);

        // 448 + 480 = 928 gives a second block and leaves 416. The output owed is rounded down on
        // the running total, not block by block: 1024 / 3 is 341, less the 170 already delivered,
        // is 171. Rounding each block alone would give 170 again and let the stream slowly fall
        // behind.
        auto third = r.process(buffer, 48000);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->size(), 171u);  // two blocks owe 341 in total
        EXPECT_EQ(r.pending_frames(), 416u);
    }
}

TEST(StreamingResampler, RateChangeRebuildsAndDropsThePendingSamples) {
    for (auto quality : kQualities) {
        SCOPED_TRACE(name_of(quality));
        auto r = make(48000, quality);
        ASSERT_TRUE(r.process(std::vector<float>(480, 0.1f), 48000));
        // Had the 480 old frames survived, these 100 would have made 580, enough for a block, and
        // left 68 pending. Empty output with 100 pending shows that samples taken at one rate are
        // not converted at another.
        auto after = r.process(std::vector<float>(100, 0.1f), 44100);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->empty());
        EXPECT_EQ(r.input_rate(), 44100u);
        EXPECT_EQ(r.pending_frames(), 100u);  // the 480 frames at 48 kHz are gone
        // 100 + 412 is exactly one block, so nothing stays pending, and 185.76 output samples
        // round down to 185.
        auto block = r.process(std::vector<float>(412, 0.1f), 44100);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->size(), 185u);  // 512 x 16000 / 44100
        EXPECT_EQ(r.pending_frames(), 0u);
    }
}

TEST(StreamingResampler, RefusesRatesItCannotConvert) {
    EXPECT_EQ(StreamingResampler::create(0, ResamplerQuality::fast).error(),
              "audio source reported a zero sample rate");
    EXPECT_EQ(StreamingResampler::create(500, ResamplerQuality::high).error(), "unsupported sample rate: 500 Hz");

    auto r = make(48000, ResamplerQuality::high);
    ASSERT_TRUE(r.process(std::vector<float>(100, 0.1f), 48000));
    // The refused call must leave no trace: pending stays at the 100 frames of the call before,
    // not 200, because the rejected samples are not added.
    EXPECT_EQ(r.process(std::vector<float>(100, 0.1f), 0).error(), "audio source reported a zero sample rate");
    EXPECT_EQ(r.input_rate(), 48000u);  // a failed rebuild keeps the converter it had
    EXPECT_EQ(r.pending_frames(), 100u);
}

// Amplitude of the `hz` component of x (sampled at `rate`) and the share of x's energy it accounts for.
struct ToneFit {
    double amplitude;
    double energy_share;
};

// Correlates x with a sine and a cosine of the wanted frequency. Both are needed because the phase
// of x is unknown: together they give the amplitude wherever the tone starts. A pure tone of
// amplitude 0.5 has a mean energy of 0.5² / 2 = 0.125, and dividing that by the measured mean
// energy gives a share near 1. Noise or other frequencies raise only the divisor and lower the
// share. x must contain some non-zero sample, or the share is 0 / 0.
ToneFit fit_tone(std::span<const float> x, double hz, double rate) {
    double s = 0, c = 0, energy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        s += x[i] * std::sin(phase);
        c += x[i] * std::cos(phase);
        energy += static_cast<double>(x[i]) * x[i];
    }
    const double n = static_cast<double>(x.size());
    const double amplitude = 2 * std::sqrt(s * s + c * c) / n;
    return {amplitude, (amplitude * amplitude / 2) / (energy / n)};
}

// A 1 kHz tone delivered at 48 or 44.1 kHz in device-sized buffers comes out as the same tone at 16 kHz,
// and after every call the output so far is exactly what the whole blocks so far are worth.
TEST(StreamingResampler, ToneKeepsItsFrequencyAndTheStreamKeepsTime) {
    for (auto quality : kQualities) {
        for (std::uint32_t rate : {48000u, 44100u}) {
            SCOPED_TRACE(std::string(name_of(quality)) + " " + std::to_string(rate));
            auto r = make(rate, quality);
            // 480 or 441 frames, neither a divisor of 512, so block boundaries fall at changing
            // places within the buffers. Three seconds are exactly 300 buffers at both rates.
            const std::size_t buffer = rate / 100;  // 10 ms
            const std::size_t total_in = 3 * rate;
            std::vector<float> out;
            std::size_t fed = 0;
            while (fed < total_in) {
                std::vector<float> in(buffer);
                for (std::size_t i = 0; i < buffer; ++i) {
                    // The phase runs on from fed, which is advanced only after the buffer is
                    // filled. Restarting at 0 for each buffer could break the tone at the joins
                    // and spoil the energy share.
                    in[i] = 0.5f * static_cast<float>(
                                       std::sin(2 * std::numbers::pi * 1000.0 * double(fed + i) / rate));
                }
                fed += buffer;
                auto got = r.process(in, rate);
                ASSERT_TRUE(got) << got.error();
                out.insert(out.end(), got->begin(), got->end());
                // The first division must drop the partial block before the conversion to output
                // samples. At 44.1 kHz, 1323 frames hold two blocks, and 1024 x 16000 / 44100
                // gives 371.
                const std::size_t blocks_in = (fed / StreamingResampler::kBlockFrames) * 512;
                ASSERT_EQ(out.size(), blocks_in * 16000 / rate) << "after " << fed << " frames";
            }
            // The end of the input may still be pending, so up to one block's worth of output can
            // be absent. At 48 kHz, 281 blocks give 47957 samples instead of 48000.
            EXPECT_NEAR(static_cast<double>(out.size()), 48000.0, 512.0 * 16000 / rate);

            // Past the converter's start-up, the output is the tone and nothing else.
            const std::span<const float> settled(out.data() + 2000, out.size() - 4000);
            const ToneFit fit = fit_tone(settled, 1000.0, 16000.0);
            EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
            EXPECT_GT(fit.energy_share, 0.999);
        }
    }
}

TEST(ResampleTo16k, ConvertsWholeBuffers) {
    const std::vector<float> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // At a whole multiple of 16 kHz the expected output is every third (or second) input sample,
    // and a partial last step still yields one: 10 / 3 becomes 4 samples.
    EXPECT_EQ(resample_to_16k(ten, 48000), (std::vector<float>{0, 3, 6, 9}));
    EXPECT_EQ(resample_to_16k(ten, 32000), (std::vector<float>{0, 2, 4, 6, 8}));
    EXPECT_EQ(resample_to_16k(ten, 16000), ten);
    // Rate 0 gives an empty result here, where the streaming converter reports an error.
    EXPECT_EQ(resample_to_16k(ten, 0), std::vector<float>{});
    EXPECT_EQ(resample_to_16k({}, 44100), std::vector<float>{});

    EXPECT_EQ(resample_to_16k(std::vector<float>(44100, 0.5f), 44100).size(), 16000u);
    // Two samples at 44.1 kHz are worth 0.73 of an output sample, which rounds down to none.
    EXPECT_EQ(resample_to_16k(std::vector<float>{1, 2}, 44100), std::vector<float>{});
    // Upsampling interpolates linearly at input positions 0, 0.5, 1, 1.5, 2 and 2.5. The last lies
    // past the final sample, so that sample is held.
    EXPECT_EQ(resample_to_16k(std::vector<float>{0, 1, 3}, 8000), (std::vector<float>{0, 0.5, 1, 2, 3, 3}));
}

TEST(ToTranscriptionInput, DownmixesCompleteFramesThenResamples) {
    // The pairs (1, 3) and (5, 7) average to 2 and 6; the trailing 9 has no partner and is
    // dropped.
    EXPECT_EQ(to_transcription_input(std::vector<float>{1, 3, 5, 7, 9}, 16000, 2), (std::vector<float>{2, 6}));
    EXPECT_EQ(to_transcription_input(std::vector<float>{1, 3, 5}, 16000, 1), (std::vector<float>{1, 3, 5}));
    // A channel count of 0 is handled as mono.
    EXPECT_EQ(to_transcription_input(std::vector<float>{1, 3, 5}, 16000, 0), (std::vector<float>{1, 3, 5}));
    // Averaging gives 1, 5, 9 first, which is then doubled in rate. Interpolating the interleaved
    // samples instead would blend left with right.
    EXPECT_EQ(to_transcription_input(std::vector<float>{0, 2, 4, 6, 8, 10}, 8000, 2),
              (std::vector<float>{1, 3, 5, 7, 9, 9}));
}

}  // namespace
}  // namespace veska::capture
