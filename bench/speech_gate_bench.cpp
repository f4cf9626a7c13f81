// Cost of the Silero voice-activity detector per 512-sample frame (32 ms of 16 kHz audio), measured on
// speech from tests/data/audio/jfk.wav fed in live-sized two-second chunks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/wav.h"
#include "speech_gate/speech_gate.h"

int main() {
    const auto wav = veska::capture::read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    if (!wav) {
        std::fprintf(stderr, "speech_gate_bench: %s\n", wav.error().c_str());
        return 1;
    }
    // The samples go to the detector as read, with no conversion here, so the recording must
    // already have this format. The reference points into wav, which has to outlive the loop.
    const std::vector<float> &audio = wav->samples;  // 16 kHz mono
    auto detector = veska::speech_gate::create_silero_detector();
    if (!detector) {
        std::fprintf(stderr, "speech_gate_bench: %s\n", detector.error().c_str());
        return 1;
    }
    constexpr int rounds = 20;
    std::size_t frames = 0;
    auto begin = std::chrono::steady_clock::now();
    // One detector, created before the clock starts, serves all the rounds, so its creation is not
    // in the figure.
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t at = 0; at < audio.size(); at += 32000) {
            std::size_t n = std::min<std::size_t>(32000, audio.size() - at);
            if (!(*detector)->process(std::span<const float>(audio).subspan(at, n))) return 1;
        }
        // Whole frames only: 176000 samples would count as 343 per round, 6860 over 20 rounds.
        frames += audio.size() / 512;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // With 32 ms of audio per frame, a cost of 0.1 ms per frame prints as 320.0x.
    std::printf("silero detector: %zu frames, %.3f ms per 512-sample frame (%.1fx real time)\n", frames,
                ms / static_cast<double>(frames), 32.0 * static_cast<double>(frames) / ms);
    return 0;
}
