#include "capture/block_converter.h"

#include <soxr.h>

#include <algorithm>
#include <string>

namespace veska::capture {
namespace {

constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 768000;
constexpr int kProbeBlocks = 128;
// Over 200,000 blocks at common device rates soxr never fell more than 3 samples behind the probe's worst.
constexpr std::size_t kLeadMargin = 32;

std::uint64_t owed_output(std::uint64_t input_frames, std::uint32_t input_rate) {
    return input_frames * kEngineSampleRate / input_rate;
}

}  // namespace

quorix::Result<std::unique_ptr<BlockConverter>> BlockConverter::create(std::uint32_t input_rate,
                                                                       ResamplerQuality quality) {
    if (input_rate < kLowestRate || input_rate > kHighestRate) {
        return quorix::fail("unsupported sample rate: " + std::to_string(input_rate) + " Hz");
    }
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(quality == ResamplerQuality::high ? SOXR_HQ : SOXR_QQ, 0);
    // One thread (it runs on the caller's), and DFT blocks of 1024 points so that the sinc filter's output
    // comes in smaller bursts.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 10;
    runtime.log2_large_dft_size = 10;
    soxr_error_t error = nullptr;
    soxr_t converter = soxr_create(input_rate, kEngineSampleRate, 1, &error, &io, &q, &runtime);
    if (error != nullptr || converter == nullptr) {
        if (converter != nullptr) soxr_delete(converter);
        return quorix::fail(std::string(error != nullptr ? error : "cannot create the resampler"));
    }
    std::unique_ptr<BlockConverter> result(new BlockConverter(converter, input_rate));
    result->lead_ = result->measure_shortfall() + kLeadMargin;
    if (auto cleared = soxr_clear(converter); cleared != nullptr) return quorix::fail(std::string(cleared));
    result->ready_.assign(result->lead_, 0.0f);
    return result;
}

BlockConverter::BlockConverter(soxr *converter, std::uint32_t input_rate)
    : soxr_(converter), input_rate_(input_rate) {
    const std::size_t per_block =
        static_cast<std::size_t>(owed_output(StreamingResampler::kBlockFrames, input_rate)) + 1;
    scratch_.resize(2 * per_block + 1024);
}

BlockConverter::~BlockConverter() { soxr_delete(soxr_); }

// Feeds all of `input` to soxr and appends what it gives to the ready queue.
quorix::Status BlockConverter::run(std::span<const float> input, std::uint64_t &produced) {
    std::size_t offset = 0;
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_error_t error = soxr_process(soxr_, input.data() + offset, input.size() - offset, &used,
                                          scratch_.data(), scratch_.size(), &made);
        if (error != nullptr) return quorix::fail(std::string(error));
        ready_.insert(ready_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made));
        produced += made;
        offset += used;
        // A full output area may hide more output; otherwise the input is what decides.
        if (made < scratch_.size() && offset == input.size()) return {};
        if (used == 0 && made == 0) return quorix::fail("the resampler stopped taking input");
    }
}

// Runs the converter over silence and returns the most output it ever owed at the end of a block.
std::size_t BlockConverter::measure_shortfall() {
    const std::vector<float> silence(StreamingResampler::kBlockFrames, 0.0f);
    std::uint64_t frames = 0;
    std::uint64_t produced = 0;
    std::uint64_t worst = 0;
    for (int i = 0; i < kProbeBlocks; ++i) {
        if (!run(silence, produced)) break;
        frames += silence.size();
        const std::uint64_t owed = owed_output(frames, input_rate_);
        if (owed > produced) worst = std::max(worst, owed - produced);
    }
    ready_.clear();
    return static_cast<std::size_t>(worst);
}

quorix::Status BlockConverter::convert(std::span<const float> block, std::vector<float> &out) {
    std::uint64_t produced = 0;
    if (auto status = run(block, produced); !status) return status;
    frames_in_ += block.size();

    const std::uint64_t owed = owed_output(frames_in_, input_rate_) - samples_out_;
    const std::size_t available = ready_.size() - ready_head_;
    const auto give = static_cast<std::size_t>(std::min<std::uint64_t>(owed, available));
    const auto from = ready_.begin() + static_cast<std::ptrdiff_t>(ready_head_);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(give));
    ready_head_ += give;
    samples_out_ += give;

    // Keep the queue compact; it holds about the lead, so this moves a few hundred samples at most.
    if (ready_head_ >= 4096 || ready_head_ == ready_.size()) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_head_));
        ready_head_ = 0;
    }
    return {};
}

}  // namespace veska::capture
