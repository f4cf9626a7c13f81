#include "whisper/live_tuning.h"

#include <algorithm>
#include <iterator>

namespace veska::whisper {

namespace {

// Usable processor threads → threads of a live run. The first row whose `cores` is at least the machine's
// decides; beyond the last row its count holds. ggml's threads meet at a spinning barrier after every graph
// node, so every thread more is one more that must be scheduled before any can go on: on a busy machine a few
// threads win (bench/live_chunk_bench on a shared 16-thread machine at load 80, tiny: 3.2 s with 1 thread,
// 8.4 s with 4, 90 s with 6), while on a quiet one the encoder keeps gaining up to about half the machine
// (whisper-cli, small, 2 s chunk, window 128, quiet 16-thread machine: encoder 900 ms with 4 threads, 520 ms
// with 8, 400 ms with 12, 310 ms with 16; a decoder step 13, 8, 8–11, 8–11 ms; tiny's encoder stops gaining
// after 8). Half the machine leaves the other half to the capture and the meeting's own programs.
struct ThreadRow {
    unsigned cores;
    int threads;
};
constexpr ThreadRow kThreadTable[] = {
    {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 4}, {12, 6}, {16, 8},
};

constexpr std::size_t kSamplesPerPosition = 320;
constexpr int kWindowMargin = 16;   // positions (0.32 s) past the chunk's end
constexpr int kWindowStep = 32;

}  // namespace

int live_threads(unsigned cores) {
    cores = std::max(cores, 1u);
    for (const ThreadRow &row : kThreadTable)
        if (cores <= row.cores) return row.threads;
    return kThreadTable[std::size(kThreadTable) - 1].threads;
}

bool window_covers(int audio_context, std::size_t samples) {
    return audio_context <= 0 || static_cast<std::size_t>(audio_context) * kSamplesPerPosition >= samples;
}

int encoder_window_for(std::size_t samples) {
    const std::size_t positions = (samples + kSamplesPerPosition - 1) / kSamplesPerPosition;
    if (positions >= kWholeEncoderWindow) return 0;
    const std::size_t window = (positions + kWindowMargin + kWindowStep - 1) / kWindowStep * kWindowStep;
    return window >= kWholeEncoderWindow ? 0 : static_cast<int>(window);
}

LiveRunShape live_run_shape(unsigned cores, std::size_t samples, LiveTuning tuning) {
    return {live_threads(cores), tuning.size_encoder_window ? encoder_window_for(samples) : 0};
}

}  // namespace veska::whisper
