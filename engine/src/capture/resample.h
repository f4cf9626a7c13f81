// Bringing audio to the engine's one format, 16 kHz mono 32-bit float.
//
// `StreamingResampler` converts a live stream buffer by buffer. It feeds its converter fixed 512-frame
// blocks and every call hands out exactly the output that the input so far is worth at 16 kHz, so the
// stream's length always tracks the device clock (see block_converter.h for how soxr is held to that).
// The microphone uses the fast cubic converter on its callback thread; system audio the high-quality sinc.
//
// `resample_to_16k` and `to_transcription_input` convert a whole buffer at once for transcription: plain
// linear interpolation, or plain decimation for whole multiples of 16 kHz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"

namespace veska::capture {

inline constexpr std::uint32_t kEngineSampleRate = 16000;

enum class ResamplerQuality { fast, high };

class BlockConverter;

class StreamingResampler {
public:
    static constexpr std::size_t kBlockFrames = 512;

    // Errors: "audio source reported a zero sample rate", or the converter's refusal of the rate.
    static quorix::Result<StreamingResampler> create(std::uint32_t input_rate, ResamplerQuality quality);

    // Converts mono samples delivered at input_rate and returns the 16 kHz samples that became available.
    // A different rate than before rebuilds the converter and drops the samples pending at the old rate.
    // On a converter error this call's output and the block being converted are lost.
    quorix::Result<std::vector<float>> process(std::span<const float> samples, std::uint32_t input_rate);
    // The same into `out`, which is cleared first: a caller that keeps `out` between calls reuses its storage,
    // so an audio callback does not allocate for every buffer.
    quorix::Status process_into(std::span<const float> samples, std::uint32_t input_rate, std::vector<float> &out);

    std::uint32_t input_rate() const { return input_rate_; }
    ResamplerQuality quality() const { return quality_; }
    // Input frames waiting for a whole block; always fewer than kBlockFrames.
    std::size_t pending_frames() const { return pending_.size(); }

    StreamingResampler(StreamingResampler &&) noexcept;
    StreamingResampler &operator=(StreamingResampler &&) noexcept;
    ~StreamingResampler();

private:
    StreamingResampler(std::uint32_t input_rate, ResamplerQuality quality,
                       std::unique_ptr<BlockConverter> converter);

    std::vector<float> pending_;
    std::unique_ptr<BlockConverter> converter_;  // absent for a 16 kHz source: pass-through
    std::uint32_t input_rate_;
    ResamplerQuality quality_;
};

// Whether a whole file at `sample_rate` may be converted for transcription: 8 kHz to 768 kHz, the rates of
// real recordings. Far below, a small file would become hours of audio. Error: "unsupported sample rate:
// {rate} Hz".
quorix::Status check_transcription_rate(std::uint32_t sample_rate);

// A whole buffer at `sample_rate` to 16 kHz. A rate of 0 gives an empty result.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate);

// Interleaved audio to 16 kHz mono: each complete frame becomes the mean of its channels (an incomplete
// trailing frame is dropped), then `resample_to_16k`.
std::vector<float> to_transcription_input(std::span<const float> samples, std::uint32_t sample_rate,
                                          std::uint16_t channels);

}  // namespace veska::capture
