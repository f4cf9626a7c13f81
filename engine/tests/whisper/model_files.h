// Test helpers: model files made sparse (a magic number, then a hole up to
// the wanted size), so full-size models cost no disk space.
#pragma once

#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace veska::test {

using quorix::testing::TempDir;

// `head` (for example a magic number) followed by zeros up to `size` bytes.
inline void make_model_file(const std::filesystem::path &path, std::uint64_t size, std::string_view head = "lmgg") {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(head.size(), size)));
    }
    std::filesystem::resize_file(path, size);
}

inline std::string first_bytes(const std::filesystem::path &path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The random-weight tiny model that the whisper_tiny_model fixture generates.
inline std::filesystem::path random_tiny_model() { return QUORIX_TEST_MODELS_DIR "/ggml-tiny.bin"; }

}  // namespace veska::test
