// Recordings on disk: 16-bit PCM WAV files in the canonical 44-byte RIFF/WAVE layout.
//
// `WavFile` writes a recording while it runs. The header is on disk from the start, and its two size fields
// are brought up to date at least once per second of written audio, so an engine that is killed mid-recording
// still leaves a valid file holding all but about the last second; `finalize` writes the exact sizes. The
// file is created exclusively and never through a symbolic link, because recording names are predictable,
// and it stays locked (flock, exclusive) while it is open, so that another engine can tell it is recording.
//
// `recover_wav` brings back the file of a recording whose engine ended without finishing it.
//
// `read_wav` reads such a file back tolerantly: it walks the chunks, skips the ones it does not know and
// bounds-checks every one against the end of the file. `parse_wav` is the same reader over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace veska::capture {

struct WavOptions {
    // The largest number of sample bytes the file may hold. The header's size fields are 32 bits, so the
    // format itself stops at 4 GiB (about 37 hours of 16 kHz mono); tests inject a small limit.
    std::uint64_t max_data_bytes = 0xFFFFFFFFull - 36;
    // The header's sizes are rewritten whenever this many sample bytes were added since the last rewrite.
    // 0 means one second of audio (the byte rate).
    std::uint64_t header_refresh_bytes = 0;
};

class WavFile {
public:
    // Creates a new file (mode 0600), locks it and writes a header of no samples. An existing file or a
    // symbolic link at the path is refused; file-system errors are passed on as the system words them (a
    // file whose header cannot be written is removed again).
    static quorix::Result<WavFile> create(const std::filesystem::path &path, std::uint32_t sample_rate,
                                          std::uint16_t channels, WavOptions options = {});

    WavFile(WavFile &&other) noexcept;
    WavFile &operator=(WavFile &&other) noexcept;
    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;
    // A file that was never finalised is flushed and its header brought up to date on the way out.
    ~WavFile();

    // Appends samples, each clamped to -1..1 and stored as round-toward-zero x 32767. A write error leaves
    // the count unchanged. At the size limit the frames that still fit are written and an error returned.
    quorix::Status append_f32(std::span<const float> samples);

    // Flushes, writes the final header and closes the file; the file is closed whether or not this works,
    // and its header is brought up to date with what it holds even when the flush fails.
    quorix::Result<std::filesystem::path> finalize();

    std::uint64_t data_bytes() const { return data_bytes_; }
    // The sample bytes a reader of the file finds: those on disk once the header says so, else what the
    // header last said. After finalize this is the recording's true length.
    std::uint64_t held_data_bytes() const;
    // The error of the last write to the file when it failed (a full disk, an I/O error); cleared by the next
    // write that goes through.
    const std::optional<std::string> &write_error() const { return write_error_; }
    const std::filesystem::path &path() const { return path_; }

private:
    WavFile(std::filesystem::path path, int fd, std::uint32_t sample_rate, std::uint16_t channels,
            WavOptions options);
    quorix::Status write_at_offset(const std::uint8_t *data, std::size_t size, std::uint64_t offset,
                                   std::size_t &written);
    quorix::Status flush();
    quorix::Status write_sizes();
    std::uint64_t confirmed_data_bytes() const;
    void close_quietly();

    std::filesystem::path path_;
    int fd_ = -1;  // -1 once finalised
    std::vector<std::uint8_t> buffer_;
    // Invariant: confirmed_bytes_ + buffer_.size() == 44 + data_bytes_ (the header is buffered at first).
    std::uint64_t data_bytes_ = 0;       // sample bytes accepted, buffered ones included
    std::uint64_t confirmed_bytes_ = 0;  // bytes at the start of the file that were written
    std::uint64_t sizes_written_at_ = 0;  // the data size the header on disk holds
    bool sizes_current_ = true;           // whether the last header rewrite went through
    std::optional<std::string> write_error_;
    std::uint64_t max_data_bytes_ = 0;
    std::uint64_t header_refresh_bytes_ = 0;
    std::uint32_t sample_rate_ = 0;
    std::uint16_t channels_ = 0;
};

// What start-up recovery found of a recording that its engine never finished.
struct WavRecovery {
    enum class State {
        missing,    // there is no file
        in_use,     // another engine holds the file: it is still recording it
        recovered,  // the file's header now matches its length
    };
    State state = State::missing;
    std::uint64_t data_bytes = 0;  // the sample bytes the file holds
    double duration_s = 0.0;
    std::int64_t modified_utc_ms = 0;  // when the file was last written, before any repair
    bool header_repaired = false;
};

// Recovers an engine's WAV file that no engine is writing: its header's sizes are brought in line with the
// file's length (the last header rewrite of a killed engine is up to a second behind), and a file shorter than
// its header gets a header of no samples with `sample_rate` and `channels`. The file is locked for the time
// of the repair; a file another engine has locked is left alone. Errors: "not a regular file", "not a
// recording of this engine", or the system's.
quorix::Result<WavRecovery> recover_wav(const std::filesystem::path &path, std::uint32_t sample_rate,
                                        std::uint16_t channels);

struct WavAudio {
    std::vector<float> samples;  // interleaved, each 16-bit value / 32768
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// The largest file the format can describe: a RIFF size of 2^32 - 1 after the 8 bytes that carry it.
inline constexpr std::uint64_t kLargestWavFile = 0xFFFFFFFFull + 8;

quorix::Result<WavAudio> parse_wav(std::span<const std::uint8_t> bytes);
// Reads a regular file of at most kLargestWavFile bytes: anything else ("not a regular file", "larger than a
// WAV file can be") is refused before it is read, and a FIFO or device never blocks the caller.
quorix::Result<WavAudio> read_wav(const std::filesystem::path &path);

}  // namespace veska::capture
