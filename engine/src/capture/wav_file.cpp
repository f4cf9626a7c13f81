// Writing a recording's WAV file.
//
// The header is written as soon as the file exists, so even a recording that ends at once leaves a WAV file.
// Samples go through an 8 KiB buffer that is written with positioned writes at the offset the file has
// confirmed, so a failed or short write is simply retried at the same place and can never shift later
// samples. The header is rewritten in place (also a positioned write) once per second of audio and at the
// end; until then it holds the sizes of the last rewrite, which the reader trusts over the file's length.
#include "capture/wav.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace veska::capture {
namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint64_t kFormatLimit = 0xFFFFFFFFull - 36;  // RIFF size = data + 36 must fit in 32 bits

std::string system_error_text(int error) { return std::generic_category().message(error); }

void put_u16(std::uint8_t *at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t sample_rate, std::uint16_t channels,
                                              std::uint32_t data_bytes) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], data_bytes + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);  // PCM
    put_u16(&h[22], channels);
    put_u32(&h[24], sample_rate);
    put_u32(&h[28], static_cast<std::uint32_t>(std::uint64_t{sample_rate} * channels * 2));
    put_u16(&h[32], static_cast<std::uint16_t>(channels * 2));
    put_u16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_bytes);
    return h;
}

// Writes size bytes at offset, going on after interruptions and short writes. `written` says how far it got.
quorix::Status write_at(int fd, const std::uint8_t *data, std::size_t size, std::uint64_t offset,
                        std::size_t &written) {
    written = 0;
    while (written < size) {
        ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return quorix::fail(system_error_text(errno));
        }
        if (n == 0) return quorix::fail(system_error_text(EIO));
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::int16_t to_pcm16(float sample) {
    // NaN has no sensible value and must not reach the integer conversion.
    float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(clamped * 32767.0f);  // truncates toward zero
}

void encode(std::span<const float> samples, std::uint8_t *out) {
    for (float s : samples) {
        auto v = static_cast<std::uint16_t>(to_pcm16(s));
        *out++ = static_cast<std::uint8_t>(v);
        *out++ = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace

quorix::Result<WavFile> WavFile::create(const std::filesystem::path &path, std::uint32_t sample_rate,
                                        std::uint16_t channels, WavOptions options) {
    if (sample_rate == 0 || channels == 0) {
        return quorix::fail("a WAV file needs a sample rate and at least one channel");
    }
    // O_EXCL refuses an existing file and any symbolic link; O_NOFOLLOW says the same on its own.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return quorix::fail(system_error_text(errno));
    // Held until the file is closed: start-up recovery leaves alone a file that some engine still records.
    // The only other holder is a recovery that looks at the file for a moment, so waiting is short.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    WavFile file(path, fd, sample_rate, channels, options);
    if (auto written = file.flush(); !written) {
        const std::string error = written.error();
        ::close(std::exchange(file.fd_, -1));
        ::unlink(path.c_str());
        return quorix::fail(error);
    }
    return file;
}

WavFile::WavFile(std::filesystem::path path, int fd, std::uint32_t sample_rate, std::uint16_t channels,
                 WavOptions options)
    : path_(std::move(path)), fd_(fd), sample_rate_(sample_rate), channels_(channels) {
    const std::uint64_t frame_bytes = std::uint64_t{channels} * 2;
    max_data_bytes_ = std::min(options.max_data_bytes, kFormatLimit) / frame_bytes * frame_bytes;
    header_refresh_bytes_ = options.header_refresh_bytes != 0 ? options.header_refresh_bytes
                                                              : std::uint64_t{sample_rate} * frame_bytes;
    buffer_.reserve(kBufferBytes);
    auto placeholder = header(sample_rate, channels, 0);
    buffer_.assign(placeholder.begin(), placeholder.end());
}

WavFile::WavFile(WavFile &&other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      data_bytes_(other.data_bytes_),
      confirmed_bytes_(other.confirmed_bytes_),
      sizes_written_at_(other.sizes_written_at_),
      sizes_current_(other.sizes_current_),
      write_error_(std::move(other.write_error_)),
      max_data_bytes_(other.max_data_bytes_),
      header_refresh_bytes_(other.header_refresh_bytes_),
      sample_rate_(other.sample_rate_),
      channels_(other.channels_) {}

WavFile &WavFile::operator=(WavFile &&other) noexcept {
    if (this != &other) {
        close_quietly();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        data_bytes_ = other.data_bytes_;
        confirmed_bytes_ = other.confirmed_bytes_;
        sizes_written_at_ = other.sizes_written_at_;
        sizes_current_ = other.sizes_current_;
        write_error_ = std::move(other.write_error_);
        max_data_bytes_ = other.max_data_bytes_;
        header_refresh_bytes_ = other.header_refresh_bytes_;
        sample_rate_ = other.sample_rate_;
        channels_ = other.channels_;
    }
    return *this;
}

WavFile::~WavFile() { close_quietly(); }

void WavFile::close_quietly() {
    if (fd_ < 0) return;
    (void)flush();
    (void)write_sizes();
    ::close(fd_);
    fd_ = -1;
}

quorix::Status WavFile::write_at_offset(const std::uint8_t *data, std::size_t size, std::uint64_t offset,
                                        std::size_t &written) {
    auto status = write_at(fd_, data, size, offset, written);
    if (status) {
        write_error_.reset();
    } else {
        write_error_ = status.error();
    }
    return status;
}

// Writes the buffer at the first byte the file has not confirmed. What did get written is dropped from
// the buffer even when the rest fails, so a retry continues exactly there.
quorix::Status WavFile::flush() {
    if (buffer_.empty()) return {};
    std::size_t written = 0;
    auto status = write_at_offset(buffer_.data(), buffer_.size(), confirmed_bytes_, written);
    confirmed_bytes_ += written;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
    return status;
}

std::uint64_t WavFile::confirmed_data_bytes() const {
    if (confirmed_bytes_ <= kHeaderBytes) return 0;
    // Whole frames only: a short write can end inside one.
    const std::uint64_t frame_bytes = std::uint64_t{channels_} * 2;
    const std::uint64_t bytes = confirmed_bytes_ - kHeaderBytes;
    return bytes - bytes % frame_bytes;
}

// Rewrites the header with the sizes of what the file holds.
quorix::Status WavFile::write_sizes() {
    const std::uint64_t on_disk = confirmed_data_bytes();
    auto h = header(sample_rate_, channels_, static_cast<std::uint32_t>(on_disk));
    std::size_t written = 0;
    auto status = write_at_offset(h.data(), h.size(), 0, written);
    if (status) sizes_written_at_ = on_disk;
    sizes_current_ = status.ok();
    return status;
}

std::uint64_t WavFile::held_data_bytes() const {
    return sizes_current_ ? confirmed_data_bytes() : sizes_written_at_;
}

quorix::Status WavFile::append_f32(std::span<const float> samples) {
    if (fd_ < 0) return quorix::fail("WAV already finalized");

    std::size_t count = samples.size();
    const bool limited = 2 * std::uint64_t{count} > max_data_bytes_ - data_bytes_;
    if (limited) {
        count = static_cast<std::size_t>((max_data_bytes_ - data_bytes_) / 2);
        count -= count % channels_;
    }
    const std::span<const float> accepted = samples.first(count);
    const std::size_t bytes = 2 * count;

    if (buffer_.size() + bytes > kBufferBytes) {
        if (auto status = flush(); !status) return status;
    }
    if (bytes >= kBufferBytes) {
        // Larger than the buffer: write straight through at the file's end (the buffer is empty now).
        std::vector<std::uint8_t> encoded(bytes);
        encode(accepted, encoded.data());
        std::size_t written = 0;
        // A failed write is not counted: the next one goes to the same place.
        if (auto status = write_at_offset(encoded.data(), bytes, confirmed_bytes_, written); !status) return status;
        confirmed_bytes_ += bytes;
    } else {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + bytes);
        encode(accepted, buffer_.data() + at);
    }
    data_bytes_ += bytes;

    if (limited || data_bytes_ - sizes_written_at_ >= header_refresh_bytes_) {
        // Best effort: a failed rewrite is tried again after the next second of audio and at the end.
        if (flush()) (void)write_sizes();
    }
    if (limited) return quorix::fail("WAV file size limit reached");
    return {};
}

quorix::Result<std::filesystem::path> WavFile::finalize() {
    if (fd_ < 0) return quorix::fail("WAV already finalized");
    auto status = flush();
    // The header is brought up to date even when the last samples could not be written: the file then ends
    // as a valid recording of what it holds.
    auto sized = write_sizes();
    if (status) status = sized;
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && status) status = quorix::fail(system_error_text(errno));
    if (!status) return quorix::fail(status.error());
    return path_;
}

}  // namespace veska::capture
