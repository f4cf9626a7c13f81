// Cost and delay of live transcription while recording, for each random-weight catalogue model it finds:
//
//   tests/facilities/with-pulse build/bin/live_recording_bench [MODELS_DIR = build/test-models] [SECONDS = 120]
//
// MODELS_DIR holds ggml-tiny.bin and/or ggml-small.bin (make the small one with
// build/bin/veska-make-test-model tests/data/whisper/for-tests-ggml-small.bin MODELS_DIR/ggml-small.bin).
// For each model:
// 1. Time per chunk: the chunk step of the live transcriber (speech gate and transcription) on consecutive
//    2-second chunks of the speech below, in this process, with the engine's own settings for this machine.
// 2. The real engine under the audio server: CPU while idle with the model loaded, CPU while recording
//    silence with chunk_seconds 2, then SECONDS of speech (jfk.wav and the espeak sentence in turn) played into
//    the virtual microphone while recording with chunk_seconds 2: the lag from each chunk's end on the
//    recording clock to the arrival of its transcript.segment line, and the engine's peak memory.
// Random weights decode to the token limit on every chunk, so a real model's chunks cost less decoding.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/resample.h"
#include "capture/wav.h"
#include "child_process.h"
#include "hardware/hardware_profile.h"
#include "clock/utc_clock.h"
#include "recording/live_workers.h"
#include "whisper/transcription.h"
#include "whisper/whisper_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// QUORIX_TEST_DATA_DIR has to expand to a string literal, because the rest of the path is joined
// to it by literal concatenation at compile time.
const fs::path kJfk = QUORIX_TEST_DATA_DIR "/audio/jfk.wav";
const fs::path kEspeak = QUORIX_TEST_DATA_DIR "/audio/espeak-budget-meeting.wav";

// Both parts of the bench treat a clip that cannot be read as fatal: the process exits with status
// 1, so callers never handle an error. The chunk arithmetic in time_per_chunk counts the returned
// samples at 16000 per second.
std::vector<float> read_16k(const fs::path &path) {
    auto wav = veska::capture::read_wav(path);
    if (!wav) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), wav.error().c_str());
        std::exit(1);
    }
    return veska::capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
}

// The defaults make the summary of an empty set print as zeros with a count of 0.
struct Summary {
    double median = 0, worst = 0;
    std::size_t count = 0;
};
// Takes its own copy, so sorting leaves the caller's order alone; live_run relies on that, because
// it cuts the same lags into thirds by arrival afterwards. With an even count the median is the
// upper of the two middle values: of 10, 20, 30, 40 it reports index 2, which is 30.
Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back(), values.size()};
}

// 1. The chunk step in this process.
Summary time_per_chunk(const fs::path &models_dir, const std::string &model, double seconds) {
    auto engine = veska::whisper::WhisperEngine::new_with_models_dir(models_dir, {});
    // The engine is tested before value() is used, so a failed construction and a failed load end
    // in the same message and exit.
    if (!engine || !engine.value()->load_model(model)) {
        std::fprintf(stderr, "cannot load %s\n", model.c_str());
        std::exit(1);
    }
    auto transcription = veska::recording::whisper_chunk_transcription(engine.value());
    auto detector = veska::speech_gate::create_silero_detector();
    if (!detector) std::exit(1);
    // One gate serves the whole run, so whatever it keeps between calls carries over from chunk to
    // chunk. The chunks must therefore be fed in order.
    veska::speech_gate::LiveSpeechGate gate(std::move(detector).value());
    // Events are dropped here, so the figures exclude the cost of writing them out; live_run
    // measures the path that includes it.
    const veska::recording::Publish publish = [](std::string, nlohmann::json) {};
    veska::recording::RecordingClock clock;
    // A string_view need not end in a zero byte, hence the explicit length in the format.
    const veska::recording::Warn warn = [](std::string_view w) { std::fprintf(stderr, "warning: %.*s\n", int(w.size()), w.data()); };
    std::optional<std::string> language;
    const veska::recording::ChunkStep step{*transcription, gate, nullptr, publish, "bench", clock, warn, language};

    const std::vector<float> jfk = read_16k(kJfk), espeak = read_16k(kEspeak);
    std::vector<float> speech;
    // Whole clips are appended until the buffer holds at least the requested time, so it usually
    // ends up longer. The chunk loop depends on this lower bound to stay inside the buffer.
    while (speech.size() < seconds * 16000) {
        speech.insert(speech.end(), jfk.begin(), jfk.end());
        speech.insert(speech.end(), espeak.begin(), espeak.end());
    }
    std::vector<double> ms;
    // 32000 samples are 2 seconds at 16 kHz. 120 seconds give 1920000 samples and 60 chunks, the
    // last starting at 1888000. A shorter remainder is left out: 10.5 seconds give 168000 samples,
    // so 5 chunks and 8000 samples unused.
    for (std::size_t at = 0; at + 32000 <= static_cast<std::size_t>(seconds * 16000); at += 32000) {
        // The samples are copied out before the clock starts, so the copy is not part of the
        // measured time.
        veska::capture::CaptureChunk chunk{{speech.begin() + at, speech.begin() + at + 32000}, at,
                                           veska::capture::ChunkSource::microphone};
        const auto start = Clock::now();
        veska::recording::store_chunk_and_emit(step, std::move(chunk));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return summarise(ms);
}

// CPU seconds (user + system) of a process so far, from /proc.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The second field is the program name in parentheses, which may itself contain spaces or
    // parentheses. Cutting after the last ')' and the space behind it makes the first word read
    // below field 3, which is why the counter starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // Both fields count clock ticks, summed over the threads of the process. At 100 ticks per
    // second, 250 user and 50 system ticks give 3.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Matches the name together with its colon, so a longer field name with the same beginning is not
// taken for it. The rest of the line comes back as it stands, with leading white space and unit;
// "?" means the field was not found.
std::string status_field(pid_t pid, const std::string &name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "?";
}

// Arrival times need wall-clock UTC, because they are compared with the start time the engine
// reports. The steady Clock serves only for durations.
std::int64_t now_utc_ms() { return veska::clock::utc_ms(); }

// The engine as a child; every output line is kept with its arrival time by a reader thread.
class Engine {
public:
    Engine(const fs::path &models_dir, const fs::path &dir) {
        veska::test::SpawnOptions options;
        options.args = {"--db", (dir / "veska.sqlite").string(), "--models", models_dir.string()};
        auto child = veska::test::ChildProcess::spawn(options);
        if (!child) {
            std::fprintf(stderr, "%s\n", child.error().c_str());
            std::exit(1);
        }
        child_ = std::move(*child);
        // The thread starts in the constructor's body, when mutex_ and lines_ already exist
        // although they are declared after reader_.
        reader_ = std::thread([this] {
            for (;;) {
                // The wait happens without the mutex, so request() and lines() can run while the
                // engine is quiet. An empty result ends the thread.
                auto line = child_->read_line(3600s);
                if (!line) return;
                std::lock_guard lock(mutex_);
                // Parsing is told not to throw, since an exception leaving this thread would
                // terminate the whole bench.
                lines_.push_back({now_utc_ms(), nlohmann::json::parse(*line, nullptr, false)});
            }
        });
    }
    ~Engine() {
        // Closing stdin comes first, then the wait for the process, then the join. The join must
        // finish before the members go, because the reader uses them and destroying a joinable
        // std::thread terminates the program.
        child_->close_stdin();
        child_->wait(30s);
        reader_.join();
    }
    pid_t pid() const { return child_->pid(); }

    // Sends one line and blocks until a line with the same id turns up in lines_, looking every 5
    // ms; a measured reply time can be that much too long. Ids run b1, b2 and so on, so an old
    // reply is never matched. Null params leave the key out altogether, as for recording.stop.
    nlohmann::json request(const std::string &method, const nlohmann::json &params = nullptr) {
        const std::string id = "b" + std::to_string(++ids_);
        nlohmann::json line = {{"v", 0}, {"id", id}, {"method", method}};
        if (!params.is_null()) line["params"] = params;
        if (!child_->send_line(line.dump())) std::exit(1);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (const auto &[at, l] : lines_)
                    if (l.value("id", "") == id) return l;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    struct Line {
        std::int64_t at_utc_ms;
        nlohmann::json json;
    };
    // Returns a copy, so the caller can walk it while the reader keeps appending.
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::unique_ptr<veska::test::ChildProcess> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Line> lines_;
    int ids_ = 0;
};

// 100 means one core fully busy, so several busy threads can exceed it. The measured wall time is
// the divisor, as a sleep may overrun: 1.5 CPU seconds over 10.0 seconds give 15.
double cpu_percent_over(pid_t pid, std::chrono::seconds span) {
    const double before = cpu_seconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * (cpu_seconds(pid) - before) / wall;
}

// 2. The real engine.
void live_run(const fs::path &models_dir, const std::string &model, double seconds) {
    // The process id keeps simultaneous runs apart. Both models use the same name in turn, which
    // works because the folder is removed at the end of each run.
    const fs::path dir = fs::temp_directory_path() / ("live-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The inner block ends the engine's life before the folder with its database is deleted.
        Engine engine(models_dir, dir);
        if (!engine.request("model.load", {{"name", model}}).value("ok", false)) {
            std::fprintf(stderr, "model.load %s failed\n", model.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(1s);
        const double idle = cpu_percent_over(engine.pid(), 10s);

        const nlohmann::json start = {{"meeting_name", "bench"}, {"workspace_id", "bench"}, {"chunk_seconds", 2}};
        engine.request("recording.start", start);
        std::this_thread::sleep_for(3s);  // past the audio server's start-up delay
        const double silence = cpu_percent_over(engine.pid(), 10s);
        engine.request("recording.stop");

        const auto started = engine.request("recording.start", start);
        // This start time is the zero point for the end_ms of each segment, so it must come from
        // the second recording, not the silent one.
        const std::int64_t started_at = started["result"]["started_at_utc_ms"];
        const char *sink = std::getenv("QUORIX_PULSE_MIC_SINK");
        const auto play_until = Clock::now() + std::chrono::duration<double>(seconds);
        bool espeak = false;
        // The time is checked only between files, and paplay returns when a file has been played,
        // so the last clip runs to its end even past the limit.
        while (Clock::now() < play_until) {
            const fs::path &file = espeak ? kEspeak : kJfk;
            espeak = !espeak;
            const std::string command = std::string("paplay -d '") + (sink ? sink : "") + "' '" + file.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "paplay failed\n");
                std::exit(1);
            }
        }
        const auto stop_sent = Clock::now();
        engine.request("recording.stop");
        const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_sent).count();
        std::this_thread::sleep_for(1s);  // the segment of the last chunk follows the reply
        // Must be read while the engine still runs. The peak covers its whole life, including the
        // model load and the silent recording.
        const std::string peak = status_field(engine.pid(), "VmHWM");

        std::vector<double> lags;
        std::size_t levels = 0;
        for (const auto &line : engine.lines()) {
            if (line.json.value("event", "") == "audio.level") ++levels;
            if (line.json.value("event", "") != "transcript.segment") continue;
            const auto &segment = line.json["payload"]["segment"];
            // Leaves out segments that belong to the earlier silent recording.
            if (line.json["payload"]["meeting_id"] != started["result"]["recording_id"]) continue;
            // With a start at 1000000, an end_ms of 4000 and an arrival at 1004350, the lag is 350
            // ms.
            lags.push_back(static_cast<double>(line.at_utc_ms - (started_at + segment["end_ms"].get<std::int64_t>())));
        }
        const Summary lag = summarise(lags);
        // A backlog that grows shows as lags that grow from the first third of the run to the last.
        const std::size_t third = lags.size() / 3;
        const Summary early = summarise({lags.begin(), lags.begin() + static_cast<long>(third)});
        const Summary late = summarise({lags.end() - static_cast<long>(third), lags.end()});
        std::printf("  engine idle with the model loaded: %.1f %% of one core\n", idle);
        std::printf("  engine recording silence:          %.1f %% of one core\n", silence);
        std::printf("  %.0f s of speech: %zu segments; lag from a chunk's end on the recording clock to its line: "
                    "median %.0f ms, worst %.0f ms\n",
                    seconds, lag.count, lag.median, lag.worst);
        std::printf("  lag in the first third of the run: median %.0f ms; in the last third: median %.0f ms\n",
                    early.median, late.median);
        std::printf("  recording.stop answered in %.0f ms (it waits for the last chunk)\n", stop_ms);
        std::printf("  engine peak memory (VmHWM): %s\n", peak.c_str());
    }
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char **argv) {
    // Made absolute because the path is also handed to the engine process.
    const fs::path models_dir = fs::absolute(argc > 1 ? argv[1] : "build/test-models");
    // Text that is not a number reads as 0 and, like any value below 10, becomes 10 seconds.
    const double seconds = argc > 2 ? std::max(10.0, std::atof(argv[2])) : 120.0;
    // Checked before any model is loaded, because live_run needs this sink to play into.
    if (!std::getenv("QUORIX_PULSE_MIC_SINK")) {
        std::fprintf(stderr, "run under tests/facilities/with-pulse\n");
        return 1;
    }
    const auto profile = quorix::meetings_core::HardwareProfile::detect();
    std::printf("machine: %u hardware threads, tier %s, beam size %zu; transcription threads %d, live chunks %d\n",
                std::thread::hardware_concurrency(), std::string(quorix::meetings_core::to_string(profile.performance_tier)).c_str(),
                profile.get_whisper_config().beam_size, veska::whisper::transcription_threads(profile),
                veska::whisper::live_threads(profile.cpu_cores));
    for (const std::string model : {"tiny", "small"}) {
        // A missing model is reported and skipped without failing the run, so one file is enough.
        if (!fs::exists(models_dir / ("ggml-" + model + ".bin"))) {
            std::printf("%s: no ggml-%s.bin in %s, skipped\n", model.c_str(), model.c_str(), models_dir.c_str());
            continue;
        }
        std::printf("%s (random weights):\n", model.c_str());
        const Summary chunk = time_per_chunk(models_dir, model, seconds);
        std::printf("  time per 2 s chunk (speech gate and transcription, %zu chunks): median %.0f ms, worst %.0f ms\n",
                    chunk.count, chunk.median, chunk.worst);
        // Output to a pipe or file is buffered, so without this the first figures could stay
        // hidden during the long live run.
        std::fflush(stdout);
        live_run(models_dir, model, seconds);
        std::fflush(stdout);
    }
    return 0;
}
