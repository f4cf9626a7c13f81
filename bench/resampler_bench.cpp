// Cost of bringing device audio to 16 kHz: the two streaming converters as the capture sink runs them
// (10 ms device buffers), the offline whole-buffer conversion, and building a streaming converter (which
// happens on the system-audio thread at its first buffer).
//
// Usage: resampler_bench [seconds of audio = 600]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "capture/resample.h"

using veska::capture::ResamplerQuality;
using veska::capture::StreamingResampler;

namespace {

using Clock = std::chrono::steady_clock;

// Speech-like test signal: a few tones plus noise, at 0.3 full scale.
std::vector<float> signal(std::uint32_t rate, std::size_t frames) {
    // The fixed seed gives the same noise on each run, so figures from separate runs are taken
    // over identical input.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Time comes from the index in double precision, so no rounding error builds up over a
        // long signal. The highest tone, 6100 Hz, lies under the 8 kHz limit of 16 kHz audio.
        const double t = static_cast<double>(i) / rate;
        out[i] = static_cast<float>(0.15 * std::sin(2 * std::numbers::pi * 220 * t) +
                                    0.1 * std::sin(2 * std::numbers::pi * 1250 * t) +
                                    0.05 * std::sin(2 * std::numbers::pi * 6100 * t)) +
                 noise(random);
    }
    return out;
}

double ns_since(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void streaming(const char *name, ResamplerQuality quality, std::uint32_t rate, const std::vector<float> &audio,
               double seconds) {
    auto made = StreamingResampler::create(rate, quality);
    if (!made) {
        std::printf("%s: %s\n", name, made.error().c_str());
        return;
    }
    StreamingResampler r = std::move(made.value());
    // Ten milliseconds of frames, exact for both rates used: 480 at 48000 Hz and 441 at 44100 Hz.
    const std::size_t buffer = rate / 100;
    std::size_t produced = 0;
    const auto start = Clock::now();
    // Only full buffers are fed; a shorter remainder at the end is left out. The converter is not
    // drained afterwards, so the printed sample count covers just what the process calls returned.
    for (std::size_t at = 0; at + buffer <= audio.size(); at += buffer) {
        auto out = r.process(std::span<const float>(audio.data() + at, buffer), rate);
        if (!out) std::abort();
        produced += out->size();
    }
    const double ns = ns_since(start);
    // If 600 s of audio takes 0.6 s to convert, ns is 6e8, which prints as 1000000 ns per second
    // of audio and 0.00100 of real time.
    std::printf("  %-28s %9.0f ns per second of audio  (%.5f of real time, %zu samples out)\n", name,
                ns / seconds, ns / seconds / 1e9, produced);
}

// Converts the whole signal in one call, so the measured time includes whatever that call sets up,
// unlike the streaming figure, whose converter is built before the clock starts.
void offline(const char *name, std::uint32_t rate, const std::vector<float> &audio, double seconds) {
    const auto start = Clock::now();
    auto out = veska::capture::resample_to_16k(audio, rate);
    const double ns = ns_since(start);
    std::printf("  %-28s %9.0f ns per second of audio  (%.5f of real time, %zu samples out)\n", name,
                ns / seconds, ns / seconds / 1e9, out.size());
}

void building(const char *name, ResamplerQuality quality, std::uint32_t rate) {
    constexpr int kRounds = 50;
    const auto start = Clock::now();
    // Each converter is destroyed at the end of its round, so the average covers teardown as well
    // as creation. A total of 5 ms over the 50 rounds prints as 100 us.
    for (int i = 0; i < kRounds; ++i) {
        auto made = StreamingResampler::create(rate, quality);
        if (!made) std::abort();
    }
    std::printf("  %-28s %9.0f us per converter\n", name, ns_since(start) / kRounds / 1000);
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    // 48000 Hz reduces to 16 kHz by a whole factor of 3, while 44100 Hz needs the ratio 441:160.
    for (std::uint32_t rate : {48000u, 44100u}) {
        // The signal is made once per rate and outside any timing, so the three conversions share
        // the same input. The default 600 s at 48000 Hz is 28.8 million floats.
        const auto audio = signal(rate, static_cast<std::size_t>(seconds * rate));
        std::printf("%u Hz, %.0f s of audio in 10 ms buffers:\n", rate, seconds);
        streaming("streaming fast (SOXR_QQ)", ResamplerQuality::fast, rate, audio, seconds);
        streaming("streaming sinc (SOXR_HQ)", ResamplerQuality::high, rate, audio, seconds);
        offline("offline resample_to_16k", rate, audio, seconds);
        building("building fast", ResamplerQuality::fast, rate);
        building("building sinc", ResamplerQuality::high, rate);
    }
    return 0;
}
