// Feeds arbitrary bytes to the WAV reader: every chunk size and offset must stay inside the input, and a
// successful read must describe exactly the samples it returns. Seeds (fuzz/seeds/wav_reader_fuzzer): a few
// hand-made files with odd chunks, and the first 300 bytes of tests/data/audio/jfk.wav.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto audio = veska::capture::parse_wav(std::span<const std::uint8_t>(data, size));
    if (audio) {
        if (audio->channels == 0 || audio->sample_rate == 0) std::abort();
        if (audio->samples.size() > size / 2) std::abort();
        for (float s : audio->samples) {
            if (!(s >= -1.0f && s < 1.0f)) std::abort();
        }
    }
    return 0;
}
