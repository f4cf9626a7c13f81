// The sample-rate converter under `StreamingResampler`, on libsoxr.
//
// Quality: the sinc converter is SOXR_HQ (20-bit precision, over 120 dB of alias rejection). That is already
// beyond what a 16-bit recording and speech recognition can use; SOXR_VHQ's 28 bits would buy nothing audible
// and cost more time and two to five times the buffering delay. The fast converter is SOXR_QQ, soxr's cubic
// interpolation, cheap enough for the microphone's callback thread.
//
// Output per block: soxr's sinc filter works on DFT blocks, so on its own it returns nothing for a few calls
// and then a burst. This wrapper keeps soxr's output in a small queue and hands out, for every 512-frame
// input block, exactly the samples that the input so far is worth at 16 kHz (floor(frames x 16000 / rate)
// in total). The queue starts with a lead of silence as long as soxr's largest shortfall, measured when the
// converter is built by running the same converter over 128 blocks of silence (then cleared), plus a small
// margin. So every call returns its block's share, the stream's length tracks rate x time exactly, and the
// price is a fixed delay of that lead (15 ms for 48 kHz with the DFT sizes chosen here). Should soxr ever
// fall further behind than measured, a call returns what there is and the next ones catch up: nothing is
// dropped, repeated or invented mid-stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/resample.h"
#include "base/result.h"

struct soxr;

namespace veska::capture {

class BlockConverter {
public:
    // Rates outside 1 kHz..768 kHz are refused: no audio device runs there, and an extreme ratio would
    // make one block cost the callback thread a long time.
    static quorix::Result<std::unique_ptr<BlockConverter>> create(std::uint32_t input_rate,
                                                                  ResamplerQuality quality);
    ~BlockConverter();
    BlockConverter(const BlockConverter &) = delete;
    BlockConverter &operator=(const BlockConverter &) = delete;

    // Converts one block of mono input and appends this block's share of 16 kHz output to `out`.
    quorix::Status convert(std::span<const float> block, std::vector<float> &out);

    // Samples of silence the output starts with.
    std::size_t lead() const { return lead_; }

private:
    BlockConverter(soxr *converter, std::uint32_t input_rate);
    quorix::Status run(std::span<const float> input, std::uint64_t &produced);
    std::size_t measure_shortfall();

    soxr *soxr_;
    std::uint32_t input_rate_;
    std::vector<float> scratch_;  // soxr's output area for one call
    std::vector<float> ready_;    // converted samples not yet handed out, from ready_head_ on
    std::size_t ready_head_ = 0;
    std::size_t lead_ = 0;
    std::uint64_t frames_in_ = 0;
    std::uint64_t samples_out_ = 0;
};

}  // namespace veska::capture
