// Whole-buffer conversion for transcription. Deliberately simple: the engine's own recordings are already
// 16 kHz mono, so this path mostly copies; other files get linear interpolation, and whole multiples of
// 16 kHz plain decimation.
#include <algorithm>
#include <cmath>
#include <string>

#include "capture/resample.h"

namespace veska::capture {

// Both limits are accepted. `resample_to_16k` does not make this check itself, so it is up to the
// caller.
quorix::Status check_transcription_rate(std::uint32_t sample_rate) {
    constexpr std::uint32_t kLowest = 8000;
    constexpr std::uint32_t kHighest = 768000;
    if (sample_rate < kLowest || sample_rate > kHighest)
        return quorix::fail("unsupported sample rate: " + std::to_string(sample_rate) + " Hz");
    return {};
}

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate) {
    // Returning early on empty input also keeps `samples.size() - 1` below from wrapping around.
    if (samples.empty() || sample_rate == kEngineSampleRate) {
        return std::vector<float>(samples.begin(), samples.end());
    }
    // Must come before the modulo test: 0 counts as a multiple of 16000 and would give a step of
    // 0.
    if (sample_rate == 0) return {};

    if (sample_rate % kEngineSampleRate == 0) {
        const std::size_t step = sample_rate / kEngineSampleRate;
        std::vector<float> out;
        // Rounded up because sample 0 is always kept: 10 samples at 48 kHz have step 3 and yield
        // indexes 0, 3, 6 and 9.
        out.reserve((samples.size() + step - 1) / step);
        for (std::size_t i = 0; i < samples.size(); i += step) out.push_back(samples[i]);
        return out;
    }

    const auto n = static_cast<std::size_t>(std::uint64_t{samples.size()} * kEngineSampleRate / sample_rate);
    const std::size_t last = samples.size() - 1;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Output i's position in the input: at 44.1 kHz, i = 1 gives 2.75625, so the result is
        // 0.24375 of sample 2 plus 0.75625 of sample 3.
        const double p = static_cast<double>(i) * sample_rate / kEngineSampleRate;
        const std::size_t a = std::min(static_cast<std::size_t>(std::floor(p)), last);
        // When upsampling, the last positions have no right neighbour, so the final sample is
        // repeated: 100 samples at 8 kHz end at position 99.5.
        const std::size_t b = std::min(a + 1, last);
        const double f = p - static_cast<double>(a);
        out[i] = static_cast<float>((1.0 - f) * samples[a] + f * samples[b]);
    }
    return out;
}

std::vector<float> to_transcription_input(std::span<const float> samples, std::uint32_t sample_rate,
                                          std::uint16_t channels) {
    // A channel count of 0 is treated as mono, which also keeps it out of the division below.
    if (channels <= 1) return resample_to_16k(samples, sample_rate);
    const std::size_t frames = samples.size() / channels;
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        mono[f] = sum / static_cast<float>(channels);
    }
    return resample_to_16k(mono, sample_rate);
}

}  // namespace veska::capture
