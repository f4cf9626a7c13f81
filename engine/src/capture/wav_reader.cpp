// Reading a WAV file back: a tolerant walk over the RIFF chunks.
//
// The RIFF size is ignored and unknown chunks are skipped, so files of other writers and files of an engine
// that never finalised read as far as they go. Every read is checked against the end of the bytes: a data
// chunk that claims more than the file holds is cut at the end, and a format chunk that is cut off is
// refused rather than read past the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "capture/wav.h"

namespace veska::capture {
namespace {

std::uint16_t get_u16(const std::uint8_t *at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t *at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

}  // namespace

quorix::Result<WavAudio> parse_wav(std::span<const std::uint8_t> bytes) {
    const std::uint8_t *file = bytes.data();
    const std::size_t size = bytes.size();
    if (size < 44 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        return quorix::fail("not a RIFF/WAVE file");
    }

    WavAudio audio;
    std::span<const std::uint8_t> data;
    bool have_data = false;
    // 64-bit positions: 8 + a 32-bit size + a pad byte cannot wrap.
    std::uint64_t pos = 12;
    while (pos + 8 <= size) {
        const std::uint8_t *chunk = file + pos;
        const std::uint64_t chunk_size = get_u32(chunk + 4);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunk_size < 16 || body + chunk_size > size) return quorix::fail("fmt chunk too small");
            audio.channels = get_u16(file + body + 2);
            audio.sample_rate = get_u32(file + body + 4);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const std::uint64_t end = std::min<std::uint64_t>(body + chunk_size, size);
            data = bytes.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(end - body));
            have_data = true;
        }
        pos = body + chunk_size + (chunk_size & 1);
    }

    if (!have_data) return quorix::fail("no data chunk");
    if (audio.channels == 0 || audio.sample_rate == 0) return quorix::fail("missing fmt chunk");

    audio.samples.resize(data.size() / 2);
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        auto value = static_cast<std::int16_t>(get_u16(data.data() + 2 * i));
        audio.samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return audio;
}

quorix::Result<WavAudio> read_wav(const std::filesystem::path &path) {
    // Non-blocking, so that a FIFO or a device at the path cannot hold the caller up before fstat refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return quorix::fail(std::generic_category().message(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return quorix::fail(std::generic_category().message(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return quorix::fail("not a regular file");
    }
    if (static_cast<std::uint64_t>(info.st_size) > kLargestWavFile) {
        ::close(fd);
        return quorix::fail("larger than a WAV file can be");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return quorix::fail(std::generic_category().message(error));
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the format's limit all the same.
        if (bytes.size() + static_cast<std::size_t>(n) > kLargestWavFile) {
            ::close(fd);
            return quorix::fail("larger than a WAV file can be");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return parse_wav(bytes);
}

}  // namespace veska::capture
