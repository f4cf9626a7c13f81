// Cost of the Silero voice-activity detector per 512-sample frame (32 ms of 16 kHz audio), measured on
// speech from tests/data/audio/jfk.wav fed in live-sized two-second chunks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "speech_gate/speech_gate.h"

namespace {

std::vector<float> read_jfk() {
    std::ifstream in(QUORIX_TEST_DATA_DIR "/audio/jfk.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Skip to the data chunk (the file also carries a LIST chunk).
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size() && std::memcmp(&bytes[pos], "data", 4) != 0) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[pos + 4], 4);
        pos += 8 + size + (size & 1);
    }
    std::vector<float> samples;
    for (std::size_t i = pos + 8; i + 1 < bytes.size(); i += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, &bytes[i], 2);
        samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    return samples;
}

}  // namespace

int main() {
    const auto audio = read_jfk();
    auto detector = veska::speech_gate::create_silero_detector();
    if (!detector) {
        std::fprintf(stderr, "speech_gate_bench: %s\n", detector.error().c_str());
        return 1;
    }
    constexpr int rounds = 20;
    std::size_t frames = 0;
    auto begin = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t at = 0; at < audio.size(); at += 32000) {
            std::size_t n = std::min<std::size_t>(32000, audio.size() - at);
            if (!(*detector)->process(std::span<const float>(audio).subspan(at, n))) return 1;
        }
        frames += audio.size() / 512;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    std::printf("silero detector: %zu frames, %.3f ms per 512-sample frame (%.1fx real time)\n", frames,
                ms / static_cast<double>(frames), 32.0 * static_cast<double>(frames) / ms);
    return 0;
}
