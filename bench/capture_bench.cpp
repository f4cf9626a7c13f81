// Cost and delay of recording capture, against a private PulseAudio server:
//
//   tests/facilities/with-pulse build/bin/capture_bench [seconds = 20] [clicks = 9] [fragment ms = capture's]
//
// 1. Delivery: how regularly a record stream delivers on the virtual microphone and on a sink's
//    monitor (the gaps bound the sink's source wait from below).
// 2. Sink alone: CPU of the producers (downmix, level, resampling, queueing) and of the mixer thread per
//    second of audio, fed synthetically with a 48 kHz stereo microphone and 48 kHz system audio.
// 3. Live capture: CPU of the whole process (both streams' threads with their callbacks, and the mixer) and
//    of the audio server per second of audio, recording a 48 kHz stereo microphone and the 48 kHz sink.
// 4. Delay: clicks played into the default sink at known times, found in the mixer's output.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/mic_capture.h"
#include "capture/sink.h"
#include "pulse/pulse.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using veska::capture::CaptureSink;
using veska::capture::MicCapture;

[[noreturn]] void die(const std::string &message) {
    std::fprintf(stderr, "capture_bench: %s\n", message.c_str());
    std::exit(1);
}

std::string env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) die(std::string(name) + " is not set: run under tests/facilities/with-pulse");
    return value;
}

std::string run(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) die("cannot run " + command);
    std::string output;
    char buffer[256];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) die("failed: " + command);
    return output;
}

double seconds_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// utime + stime of a process from /proc, in seconds.
double proc_cpu_seconds(const std::string &pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process's threads, summed by thread name (libpulse's loop threads are "threaded-ml").
std::map<std::string, double> cpu_by_thread_name() {
    std::map<std::string, double> by_name;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        by_name[name] += proc_cpu_seconds("self/task/" + task.path().filename().string());
    }
    return by_name;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A 48 kHz stereo microphone for the benchmark: a null sink and its monitor remapped as an input device.
class BenchMicrophone {
public:
    static constexpr const char *kName = "Bench microphone";
    BenchMicrophone() {
        sink_ = std::stoul(run("pactl load-module module-null-sink sink_name=bench_mic_in rate=48000 channels=2 "
                               "sink_properties=device.description=bench_mic_in"));
        source_ = std::stoul(run("pactl load-module module-remap-source source_name=bench_mic "
                                 "master=bench_mic_in.monitor "
                                 "\"source_properties='device.description=\\\"Bench microphone\\\"'\""));
    }
    ~BenchMicrophone() {
        std::system(("pactl unload-module " + std::to_string(source_) + " 2>/dev/null").c_str());
        std::system(("pactl unload-module " + std::to_string(sink_) + " 2>/dev/null").c_str());
    }

private:
    unsigned long sink_ = 0;
    unsigned long source_ = 0;
};

// --- 1. Delivery -------------------------------------------------------------------------------------

void delivery(const std::string &source, std::uint32_t rate, std::uint8_t channels, std::chrono::milliseconds fragment,
              double seconds) {
    std::mutex mutex;
    std::vector<double> gaps_ms;
    std::optional<Clock::time_point> last;
    veska::pulse::RecordOptions options;
    options.source_name = source;
    options.rate = rate;
    options.channels = channels;
    options.fragment = fragment;
    auto stream = veska::pulse::RecordStream::open(
        options,
        [&](std::span<const float>, std::uint32_t, std::uint16_t) {
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            if (last) gaps_ms.push_back(std::chrono::duration<double, std::milli>(now - *last).count());
            last = now;
        },
        [](const std::string &error) { die(error); });
    if (!stream) die(stream.error());
    if (auto started = (*stream)->start(); !started) die(started.error());
    // The first audio of a null sink can take up to 2 s; count only what follows.
    std::this_thread::sleep_for(2500ms);
    {
        std::lock_guard lock(mutex);
        gaps_ms.clear();
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (*stream)->close();
    std::printf("  %-34s %5zu callbacks, gap median %5.1f ms, p99 %5.1f ms, max %5.1f ms\n", source.c_str(),
                gaps_ms.size() + 1, percentile(gaps_ms, 0.5), percentile(gaps_ms, 0.99),
                percentile(gaps_ms, 1.0));
}

// --- 2. Sink alone -------------------------------------------------------------------------------------

std::vector<float> noise(std::size_t n, float amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float &x : out) x = d(random);
    return out;
}

void sink_alone(double seconds) {
    constexpr std::uint32_t kRate = 48000;
    constexpr std::size_t kBuffer = kRate / 50;  // 20 ms, as the streams deliver
    auto resampler = veska::capture::StreamingResampler::create(kRate, veska::capture::ResamplerQuality::fast);
    if (!resampler) die(resampler.error());
    auto sink = CaptureSink::create(std::move(resampler).value(), std::nullopt, true);
    auto mixer = veska::capture::spawn_mixer(sink);
    if (!mixer) die(mixer.error());
    clockid_t mixer_clock{};
    pthread_getcpuclockid(mixer->native_handle(), &mixer_clock);

    const auto mic = noise(kRate * 2, 0.3f, 1);  // one second of stereo
    const auto sys = noise(kRate, 0.3f, 2);      // one second of mono
    const double mixer_before = seconds_of(mixer_clock);
    double producer = 0;
    const auto whole = static_cast<std::size_t>(seconds);
    for (std::size_t s = 0; s < whole; ++s) {
        const double before = seconds_of(CLOCK_THREAD_CPUTIME_ID);
        for (std::size_t at = 0; at < kRate; at += kBuffer) {
            sink->push_mic(std::span<const float>(mic.data() + 2 * at, 2 * kBuffer), kRate, 2);
            sink->push_system(std::span<const float>(sys.data() + at, kBuffer), kRate);
        }
        producer += seconds_of(CLOCK_THREAD_CPUTIME_ID) - before;
        // Let the mixer catch up before the next second, so the queues never overflow.
        const std::uint64_t target = (s + 1) * 16000 - 2 * CaptureSink::kBlockSamples;
        while (sink->total_mixed_samples() < target) std::this_thread::sleep_for(1ms);
        (void)sink->take_chunk(1);
    }
    const double mixer_cpu = seconds_of(mixer_clock) - mixer_before;
    mixer->request_stop();
    mixer->join();
    const auto per_second = [&](double cpu) { return cpu / static_cast<double>(whole) * 1e6; };
    std::printf("  producers (both callbacks' work)   %7.0f us CPU per second of audio\n", per_second(producer));
    std::printf("  mixer thread                       %7.0f us CPU per second of audio\n", per_second(mixer_cpu));
}

// --- 3. Live capture -----------------------------------------------------------------------------------

void live(const std::filesystem::path &dir, double seconds, std::chrono::milliseconds fragment) {
    BenchMicrophone microphone;
    const std::string server_pid = [] {
        std::ifstream in(env("XDG_RUNTIME_DIR") + "/pulse/pid");
        std::string pid;
        in >> pid;
        return pid;
    }();

    veska::capture::MicCaptureOptions options;
    options.fragment = fragment;
    auto capture = MicCapture::start(dir / ("live-" + std::to_string(fragment.count()) + ".wav"), std::string(BenchMicrophone::kName), std::string("any"), options);
    if (!capture) die(capture.error());
    auto &sink = *capture->sink();
    // Past the null sinks' first block, then measure in the steady state.
    while (sink.total_mixed_samples() < 16000) std::this_thread::sleep_for(10ms);
    const std::uint64_t mixed_before = sink.total_mixed_samples();
    const auto threads_before = cpu_by_thread_name();
    const double cpu_before = process_cpu_seconds();
    const double server_before = proc_cpu_seconds(server_pid);
    const auto wall_before = Clock::now();
    const auto end = wall_before + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(300ms);
        (void)sink.take_chunk(1);  // as the chunk transcriber would, so the accumulator stays small
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    auto threads = cpu_by_thread_name();
    const double server = proc_cpu_seconds(server_pid) - server_before;
    const double audio = static_cast<double>(sink.total_mixed_samples() - mixed_before) / 16000.0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    auto recorded = std::move(*capture).finalize();
    if (!recorded) die(recorded.error());
    std::printf("  %.1f s of audio mixed in %.1f s\n", audio, wall);
    std::printf("  engine process (streams, callbacks, mixer) %7.0f us CPU per second of audio (%.2f %% of a core)\n",
                cpu / audio * 1e6, cpu / wall * 100);
    for (auto &[name, seconds_used] : threads) {
        // Threads that ended in between (none should) would show as negative and are left out.
        const double used = seconds_used - (threads_before.count(name) ? threads_before.at(name) : 0.0);
        if (used >= 0) std::printf("    threads named %-16s %7.0f us per second of audio\n", name.c_str(), used / audio * 1e6);
    }
    std::printf("  audio server (null sinks, remapping, our streams) %7.0f us CPU per second (%.2f %% of a core)\n",
                server / wall * 1e6, server / wall * 100);
}

// --- 4. Delay ------------------------------------------------------------------------------------------

// Plays silence into the default sink with a small buffer and, at set times, a 10 ms click; notes the time
// each click was written and the playback latency at that moment (the audio still ahead of it).
struct Click {
    Clock::time_point written;
    double queued_ms = 0;
};

void delay(const std::filesystem::path &dir, int clicks, std::chrono::milliseconds fragment) {
    veska::capture::MicCaptureOptions options;
    options.fragment = fragment;
    auto capture = MicCapture::start(dir / "delay.wav", std::nullopt, std::string("any"), options);
    if (!capture) die(capture.error());
    auto sink = capture->sink();

    constexpr std::uint32_t kRate = 48000;
    constexpr std::size_t kPiece = kRate / 200;  // 5 ms
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = UINT32_MAX;
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &format));
    attr.prebuf = UINT32_MAX;
    attr.minreq = UINT32_MAX;
    attr.fragsize = UINT32_MAX;
    int error = 0;
    pa_simple *player = pa_simple_new(nullptr, "capture_bench", PA_STREAM_PLAYBACK, nullptr, "click", &format,
                                      nullptr, &attr, &error);
    if (player == nullptr) die(std::string("cannot play: ") + pa_strerror(error));

    std::mutex mutex;
    std::vector<Click> written;
    std::vector<Clock::time_point> heard;
    std::atomic<bool> done{false};
    std::thread detector([&] {
        bool in_click = false;
        while (!done.load()) {
            if (auto chunk = sink->take_chunk(1)) {
                const auto now = Clock::now();
                for (float x : chunk->samples) {
                    if (!in_click && std::fabs(x) > 0.2f) {
                        in_click = true;
                        std::lock_guard lock(mutex);
                        heard.push_back(now);
                    }
                }
                // A click is 10 ms long; anything quiet ends it.
                float peak = 0;
                for (float x : chunk->samples) peak = std::max(peak, std::fabs(x));
                if (peak < 0.05f) in_click = false;
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    std::vector<float> silence(2 * kPiece, 0.0f);
    std::vector<float> click(2 * kPiece, 0.8f);
    auto write = [&](const std::vector<float> &piece) {
        if (pa_simple_write(player, piece.data(), piece.size() * sizeof(float), &error) < 0) {
            die(std::string("cannot play: ") + pa_strerror(error));
        }
    };
    // 3 s of silence first: a null sink's first block, and the capture's start, are not part of the delay.
    for (int i = 0; i < 600; ++i) write(silence);
    for (int c = 0; c < clicks; ++c) {
        const pa_usec_t queued = pa_simple_get_latency(player, &error);
        const auto at = Clock::now();
        write(click);
        write(click);
        {
            std::lock_guard lock(mutex);
            written.push_back({at, static_cast<double>(queued) / 1000.0});
        }
        for (int i = 0; i < 100; ++i) write(silence);  // 500 ms apart
    }
    for (int i = 0; i < 100; ++i) write(silence);
    pa_simple_drain(player, &error);
    pa_simple_free(player);
    done.store(true);
    detector.join();
    auto recorded = std::move(*capture).finalize();
    if (!recorded) die(recorded.error());

    if (heard.size() != written.size()) {
        std::printf("  %zu clicks played, %zu heard\n", written.size(), heard.size());
        return;
    }
    std::vector<double> from_write, from_playout;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double ms = std::chrono::duration<double, std::milli>(heard[i] - written[i].written).count();
        from_write.push_back(ms);
        from_playout.push_back(ms - written[i].queued_ms);
    }
    std::printf("  %zu clicks: from handing the click to the server, median %.1f ms (min %.1f, max %.1f)\n",
                heard.size(), percentile(from_write, 0.5), percentile(from_write, 0.0), percentile(from_write, 1.0));
    std::printf("            from the click entering the sink's mix, median %.1f ms (min %.1f, max %.1f)\n",
                percentile(from_playout, 0.5), percentile(from_playout, 0.0), percentile(from_playout, 1.0));
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::chrono::milliseconds fragment =
        argc > 3 ? std::chrono::milliseconds(std::atoi(argv[3])) : veska::capture::MicCaptureOptions{}.fragment;
    std::printf("Record streams with %d ms fragments.\n", static_cast<int>(fragment.count()));
    const std::string meeting_monitor = env("QUORIX_PULSE_MEETING_SINK") + ".monitor";

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::printf("1. Delivery of record streams over %.0f s:\n", seconds / 2);
    delivery(env("QUORIX_PULSE_MIC_SOURCE"), 44100, 1, fragment, seconds / 2);
    delivery(meeting_monitor, 48000, 1, fragment, seconds / 2);
    std::printf("2. Capture sink alone, 48 kHz stereo microphone and 48 kHz system audio, %.0f s:\n", seconds);
    sink_alone(seconds);
    std::printf("3. Live capture, 48 kHz stereo microphone and the 48 kHz meeting sink, %.0f s:\n", seconds);
    live(dir, seconds, fragment);
    std::printf("4. Delay from the default sink to the mixer's output:\n");
    delay(dir, clicks, fragment);

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
