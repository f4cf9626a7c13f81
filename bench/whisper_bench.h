// Pieces shared by the Whisper benchmarks: the random-weight models (made on first use under
// build/bench-models with veska-make-test-model, from the tensor-less headers in tests/data/whisper), the
// test recordings as 16 kHz mono, and timing helpers.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/resample.h"
#include "capture/wav.h"

extern char **environ;

namespace veska::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline bool run_program(const fs::path &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (auto &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The random-weight model for `name` ("tiny", "small"), made from its tensor-less header when missing; empty
// when it cannot be made. `bin_dir` is the folder of the benchmark programs.
inline fs::path model_file(const fs::path &bin_dir, const std::string &name) {
    const fs::path dir = bin_dir.parent_path() / "bench-models";
    const fs::path file = dir / ("ggml-" + name + ".bin");
    if (fs::exists(file)) return file;
    fs::create_directories(dir);
    const fs::path header = fs::path(QUORIX_TEST_DATA_DIR) / "whisper" / ("for-tests-ggml-" + name + ".bin");
    if (!run_program(bin_dir / "veska-make-test-model", {header.string(), file.string()})) return {};
    return file;
}

// A WAV file as 16 kHz mono; ends the program when it cannot be read.
inline std::vector<float> read_16k(const fs::path &path) {
    auto wav = capture::read_wav(path);
    if (!wav) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), wav.error().c_str());
        std::exit(1);
    }
    return capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
}

// At least `seconds` of speech: jfk.wav and the espeak sentence in turn.
inline std::vector<float> speech(double seconds) {
    const auto jfk = read_16k(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    const auto espeak = read_16k(QUORIX_TEST_DATA_DIR "/audio/espeak-budget-meeting.wav");
    std::vector<float> audio;
    while (static_cast<double>(audio.size()) < seconds * 16000) {
        audio.insert(audio.end(), jfk.begin(), jfk.end());
        audio.insert(audio.end(), espeak.begin(), espeak.end());
    }
    return audio;
}

// The process's resident memory now, in MiB, from /proc/self/status.
inline double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

}  // namespace veska::bench
