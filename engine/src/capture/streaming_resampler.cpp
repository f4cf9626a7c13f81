/*
 * Cuts a live stream of any buffer size into fixed blocks for the converter and carries the
 * remainder in `pending_` to the next call. A 16 kHz source has no converter and is copied
 * straight through. Calls change `pending_` and the converter without a lock, so one instance must
 * not be used by two threads at once.
 */
#include <utility>

#include "capture/block_converter.h"
#include "capture/resample.h"

namespace veska::capture {

quorix::Result<StreamingResampler> StreamingResampler::create(std::uint32_t input_rate,
                                                              ResamplerQuality quality) {
    if (input_rate == 0) return quorix::fail("audio source reported a zero sample rate");
    std::unique_ptr<BlockConverter> converter;
    if (input_rate != kEngineSampleRate) {
        auto made = BlockConverter::create(input_rate, quality);
        if (!made) return quorix::fail(made.error());
        converter = std::move(made.value());
    }
    return StreamingResampler(input_rate, quality, std::move(converter));
}

StreamingResampler::StreamingResampler(std::uint32_t input_rate, ResamplerQuality quality,
                                       std::unique_ptr<BlockConverter> converter)
    : converter_(std::move(converter)), input_rate_(input_rate), quality_(quality) {
    pending_.reserve(2 * kBlockFrames);
}

// Defaulted here, where block_converter.h is included: the header only forward-declares
// BlockConverter, and `unique_ptr` needs the complete type to delete it.
StreamingResampler::StreamingResampler(StreamingResampler &&) noexcept = default;
StreamingResampler &StreamingResampler::operator=(StreamingResampler &&) noexcept = default;
StreamingResampler::~StreamingResampler() = default;

quorix::Result<std::vector<float>> StreamingResampler::process(std::span<const float> samples,
                                                               std::uint32_t input_rate) {
    std::vector<float> out;
    if (auto status = process_into(samples, input_rate, out); !status) return quorix::fail(status.error());
    return out;
}

quorix::Status StreamingResampler::process_into(std::span<const float> samples, std::uint32_t input_rate,
                                                std::vector<float> &out) {
    out.clear();
    // The replacement is built first, so a refused rate, 0 included, leaves the old converter and
    // its pending samples in place.
    if (input_rate != input_rate_) {
        auto rebuilt = create(input_rate, quality_);
        if (!rebuilt) return quorix::fail(rebuilt.error());
        *this = std::move(rebuilt.value());
    }
    if (!converter_) {
        out.assign(samples.begin(), samples.end());
        return {};
    }

    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t taken = 0;
    quorix::Status status;
    // With 300 samples pending and 1000 new ones, two blocks use 1024 and 276 stay for the next
    // call.
    while (pending_.size() - taken >= kBlockFrames) {
        const std::span<const float> block(pending_.data() + taken, kBlockFrames);
        // Counted before the conversion, so a block that fails is erased below too and is not
        // retried.
        taken += kBlockFrames;
        status = converter_->convert(block, out);
        if (!status) break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!status) out.clear();
    return status;
}

}  // namespace veska::capture
