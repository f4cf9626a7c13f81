// Helpers for tests that run against the private PulseAudio server of tests/facilities/with-pulse: the
// server's names from the environment, pactl and paplay, a tone file, and servers that are absent or hung.
#pragma once

#include "temp_dir.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace veska::test {

inline std::string required_env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: run this test under with-pulse");
    }
    return value;
}

inline std::string shell_quote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; returns its standard output, or throws when it fails.
inline std::string run(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

// Plays a file into a sink (the default sink when `sink` is empty); the future holds paplay's status once
// the sound has been played out.
inline std::future<int> play(const std::string &sink, const std::filesystem::path &file) {
    std::string command = "paplay ";
    if (!sink.empty()) command += "-d " + shell_quote(sink) + " ";
    command += shell_quote(file.string());
    return std::async(std::launch::async, [command] { return std::system(command.c_str()); });
}

// A pactl module loaded for one test and unloaded at its end (unless the test unloaded it already).
class LoadedModule {
public:
    explicit LoadedModule(const std::string &arguments) : index_(std::stoul(run("pactl load-module " + arguments))) {}
    ~LoadedModule() { std::system(("pactl unload-module " + std::to_string(index_) + " 2>/dev/null").c_str()); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    void unload() { run("pactl unload-module " + std::to_string(index_)); }

private:
    unsigned long index_;
};

// A 16-bit PCM WAV file of a sine tone, the same on every channel.
inline void write_tone(const std::filesystem::path &path, std::uint32_t rate, std::uint16_t channels,
                       double frequency, double amplitude, double seconds) {
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t data_bytes = frames * channels * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double x = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        const auto sample = static_cast<std::int16_t>(std::lround(x * 32767));
        for (std::uint16_t c = 0; c < channels; ++c) out.write(reinterpret_cast<const char *>(&sample), 2);
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A unix socket that accepts connections into its backlog and never answers: a hung server.
class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path &path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path.string());
        }
    }
    ~SilentServer() { close(fd_); }
    std::string address() const { return "unix:" + path_.string(); }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace veska::test
