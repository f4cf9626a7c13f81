// Model files for tests: sparse files that look like a model of any size (a magic number, then a hole), so
// full-size models cost no disk space, and the random-weight tiny model that the whisper_tiny_model fixture
// generates, which whisper.cpp really loads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "temp_dir.h"

namespace veska::test {

using quorix::testing::TempDir;

// `head` (for example a magic number) followed by a hole up to `size` bytes.
inline void make_model_file(const std::filesystem::path &path, std::uint64_t size, std::string_view head = "lmgg") {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(head.size(), size)));
    }
    std::filesystem::resize_file(path, size);  // what truncate(1) does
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

// `to` as a hard link to `from`, or a copy where the two lie on different file systems.
inline void link_or_copy(const std::filesystem::path &from, const std::filesystem::path &to) {
    std::error_code linked;
    std::filesystem::create_hard_link(from, to, linked);
    if (linked) std::filesystem::copy_file(from, to);
}

}  // namespace veska::test
