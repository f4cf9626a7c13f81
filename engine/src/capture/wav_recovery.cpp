// Bringing a recording's WAV file back after its engine ended without finishing it.
//
// Only the engine's own layout is touched: the canonical 44-byte header, 16-bit PCM, and the samples to the end
// of the file. A file shorter than its header is a header the engine did not get to write completely.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "capture/wav.h"

namespace veska::capture {
namespace {

constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kFormatLimit = 0xFFFFFFFFull - 36;

std::string system_error_text(int error) { return std::generic_category().message(error); }

std::uint16_t get_u16(const std::uint8_t *at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t get_u32(const std::uint8_t *at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

void put_u32(std::uint8_t *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The engine's own header: RIFF/WAVE, a 16-byte PCM fmt chunk of 16-bit samples, then the data chunk.
bool is_engine_header(const std::array<std::uint8_t, kHeaderBytes> &h) {
    return std::memcmp(&h[0], "RIFF", 4) == 0 && std::memcmp(&h[8], "WAVE", 4) == 0 &&
           std::memcmp(&h[12], "fmt ", 4) == 0 && get_u32(&h[16]) == 16 && get_u16(&h[20]) == 1 &&
           get_u16(&h[22]) != 0 && get_u32(&h[24]) != 0 && get_u16(&h[34]) == 16 &&
           std::memcmp(&h[36], "data", 4) == 0;
}

quorix::Status write_all_at(int fd, const std::uint8_t *data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return quorix::fail(system_error_text(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock too
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

quorix::Result<WavRecovery> recover_wav(const std::filesystem::path &path, std::uint32_t sample_rate,
                                        std::uint16_t channels) {
    Fd file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return WavRecovery{WavRecovery::State::missing};
        return quorix::fail(system_error_text(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return quorix::fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) return quorix::fail("not a regular file");
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return WavRecovery{WavRecovery::State::in_use};
        return quorix::fail(system_error_text(errno));
    }

    WavRecovery recovered{WavRecovery::State::recovered};
    recovered.modified_utc_ms = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    const auto size = static_cast<std::uint64_t>(info.st_size);

    std::array<std::uint8_t, kHeaderBytes> header{};
    if (size < kHeaderBytes) {
        // The engine died before its header was complete: the file becomes a recording of no samples.
        std::memcpy(&header[0], "RIFF", 4);
        std::memcpy(&header[8], "WAVEfmt ", 8);
        header[16] = 16;
        header[20] = 1;
        header[22] = static_cast<std::uint8_t>(channels);
        header[23] = static_cast<std::uint8_t>(channels >> 8);
        put_u32(&header[24], sample_rate);
        put_u32(&header[28], sample_rate * channels * 2u);
        header[32] = static_cast<std::uint8_t>(channels * 2);
        header[34] = 16;
        std::memcpy(&header[36], "data", 4);
    } else {
        std::size_t done = 0;
        while (done < kHeaderBytes) {
            ssize_t n = ::pread(file.get(), header.data() + done, kHeaderBytes - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return quorix::fail(system_error_text(errno));
            if (n == 0) return quorix::fail("the file ended inside its header");
            done += static_cast<std::size_t>(n);
        }
        if (!is_engine_header(header)) return quorix::fail("not a recording of this engine");
    }

    // The samples are everything after the header, whole frames only, as far as the format reaches.
    const std::uint64_t frame_bytes = std::uint64_t{get_u16(&header[22])} * 2;
    std::uint64_t data_bytes = size > kHeaderBytes ? size - kHeaderBytes : 0;
    data_bytes = std::min(data_bytes, kFormatLimit);
    data_bytes -= data_bytes % frame_bytes;
    recovered.data_bytes = data_bytes;
    recovered.duration_s = static_cast<double>(data_bytes) / static_cast<double>(frame_bytes * get_u32(&header[24]));

    if (size < kHeaderBytes || get_u32(&header[40]) != data_bytes || get_u32(&header[4]) != data_bytes + 36) {
        put_u32(&header[4], static_cast<std::uint32_t>(data_bytes + 36));
        put_u32(&header[40], static_cast<std::uint32_t>(data_bytes));
        if (auto written = write_all_at(file.get(), header.data(), header.size(), 0); !written) return quorix::fail(written.error());
        if (::fsync(file.get()) != 0) return quorix::fail(system_error_text(errno));
        recovered.header_repaired = true;
    }
    return recovered;
}

}  // namespace veska::capture
