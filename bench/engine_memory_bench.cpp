// Resident memory of the real engine over many transcriptions, as the operating system sees it (VmRSS):
//
//   build/bin/engine_memory_bench transcribe [MODELS_DIR = build/test-models] [MODEL = tiny] [CALLS = 1,10,40]
//   tests/facilities/with-pulse build/bin/engine_memory_bench live [MODELS_DIR] [MODEL = tiny] [SECONDS = 300]
//
// transcribe: one meeting whose audio is jfk.wav (11 s of speech), transcribed again and again with
// meeting.transcribe; RSS after each listed number of calls, then after 10 s idle.
// live: a recording with chunk_seconds 2 while speech (jfk.wav and the espeak sentence in turn) is played into
// the virtual microphone for SECONDS; RSS every 30 s, the highest reading, and RSS 10 s after the stop.
//
// ENGINE_MEMORY_BENCH_PROGRAM names another engine binary to measure (an earlier build, for a before/after).
// MODELS_DIR holds random-weight models (ggml-tiny.bin from the test fixture; make ggml-small.bin with
// build/bin/veska-make-test-model tests/data/whisper/for-tests-ggml-small.bin MODELS_DIR/ggml-small.bin).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kJfk = QUORIX_TEST_DATA_DIR "/audio/jfk.wav";
const fs::path kEspeak = QUORIX_TEST_DATA_DIR "/audio/espeak-budget-meeting.wav";

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "engine_memory_bench: %s\n", why.c_str());
    std::exit(1);
}

// Resident memory of a process in MB, from /proc.
double rss_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// The engine as a child on a database in `dir`; requests wait for their reply, events are skipped.
class Engine {
public:
    Engine(const fs::path &models_dir, const fs::path &dir) {
        veska::test::SpawnOptions options;
        if (const char *program = std::getenv("ENGINE_MEMORY_BENCH_PROGRAM")) options.program = program;
        options.args = {"--db", (dir / "veska.sqlite").string(), "--models", models_dir.string()};
        auto child = veska::test::ChildProcess::spawn(options);
        if (!child) fail(child.error());
        child_ = std::move(*child);
    }
    ~Engine() {
        child_->close_stdin();
        (void)child_->read_to_end(60s);
        child_->wait(30s);
    }
    pid_t pid() const { return child_->pid(); }

    nlohmann::json request(const std::string &method, const nlohmann::json &params = nullptr) {
        const std::string id = "b" + std::to_string(++ids_);
        nlohmann::json line = {{"v", 0}, {"id", id}, {"method", method}};
        if (!params.is_null()) line["params"] = params;
        if (!child_->send_line(line.dump())) fail("cannot send " + method);
        for (;;) {
            auto text = child_->read_line(3600s);
            if (!text) fail("no reply to " + method + ": " + text.error() + "\n" + child_->stderr_text());
            auto reply = nlohmann::json::parse(*text, nullptr, false);
            if (reply.value("id", "") == id) {
                if (!reply.value("ok", false)) fail(method + " failed: " + reply.dump());
                return reply;
            }
        }
    }
    // Reads (and drops) the lines that arrive within `span`.
    void drain_for(std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            (void)child_->read_line(std::max(left, 1ms));
        }
    }

private:
    std::unique_ptr<veska::test::ChildProcess> child_;
    int ids_ = 0;
};

std::vector<int> parse_counts(const std::string &text) {
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) counts.push_back(std::stoi(item));
    std::sort(counts.begin(), counts.end());
    return counts;
}

void transcribe_run(const fs::path &models_dir, const std::string &model, const std::vector<int> &counts,
                    const fs::path &dir) {
    {
        auto store = veska::store::open((dir / "veska.sqlite").string());
        if (!store) fail(store.error().text());
        veska::store::MeetingRow row;
        row.id = "bench";
        row.title = "bench";
        row.workspace_id = "bench";
        if (!store->create_meeting(row)) fail("cannot create the meeting");
        const std::string audio = kJfk.string();
        if (!store->complete_meeting("bench", audio, 1, 11.0)) fail("cannot complete the meeting");
    }
    Engine engine(models_dir, dir);
    std::printf("%s: RSS at start %.0f MB\n", model.c_str(), rss_mb(engine.pid()));
    engine.request("model.load", {{"name", model}});
    std::printf("%s: RSS with the model loaded %.0f MB\n", model.c_str(), rss_mb(engine.pid()));
    int done = 0;
    for (int count : counts) {
        while (done < count) {
            engine.request("meeting.transcribe", {{"id", "bench"}});
            ++done;
        }
        std::printf("%s: RSS after %d meeting.transcribe: %.0f MB\n", model.c_str(), done, rss_mb(engine.pid()));
        std::fflush(stdout);
    }
    engine.drain_for(10s);
    std::printf("%s: RSS 10 s idle after the last call: %.0f MB\n", model.c_str(), rss_mb(engine.pid()));
}

void live_run(const fs::path &models_dir, const std::string &model, double seconds, const fs::path &dir) {
    const char *sink = std::getenv("QUORIX_PULSE_MIC_SINK");
    if (!sink) fail("run the live measurement under tests/facilities/with-pulse");
    Engine engine(models_dir, dir);
    engine.request("model.load", {{"name", model}});
    std::printf("%s: RSS with the model loaded %.0f MB\n", model.c_str(), rss_mb(engine.pid()));
    engine.request("recording.start", {{"meeting_name", "bench"}, {"workspace_id", "bench"}, {"chunk_seconds", 2}});

    // The player runs beside the reader, which must keep taking the engine's events off its pipe.
    std::atomic<bool> playing{true};
    std::thread player([&] {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        bool espeak = false;
        while (Clock::now() < until) {
            const fs::path &file = espeak ? kEspeak : kJfk;
            espeak = !espeak;
            const std::string command = std::string("paplay -d '") + sink + "' '" + file.string() + "'";
            if (std::system(command.c_str()) != 0) fail("paplay failed");
        }
        playing = false;
    });
    double highest = 0;
    auto next_report = Clock::now() + 30s;
    const auto started = Clock::now();
    while (playing) {
        engine.drain_for(1s);
        const double rss = rss_mb(engine.pid());
        highest = std::max(highest, rss);
        if (Clock::now() >= next_report) {
            std::printf("%s: RSS after %.0f s of recording: %.0f MB\n", model.c_str(),
                        std::chrono::duration<double>(Clock::now() - started).count(), rss);
            std::fflush(stdout);
            next_report += 30s;
        }
    }
    player.join();
    engine.request("recording.stop");
    std::printf("%s: highest RSS while recording: %.0f MB\n", model.c_str(), highest);
    engine.drain_for(10s);
    std::printf("%s: RSS 10 s after the stop: %.0f MB\n", model.c_str(), rss_mb(engine.pid()));
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "transcribe" && mode != "live") fail("usage: engine_memory_bench transcribe|live [MODELS_DIR] [MODEL] [...]");
    const fs::path models_dir = fs::absolute(argc > 2 ? argv[2] : "build/test-models");
    const std::string model = argc > 3 ? argv[3] : "tiny";
    if (!fs::exists(models_dir / ("ggml-" + model + ".bin"))) fail("no ggml-" + model + ".bin in " + models_dir.string());

    const fs::path dir = fs::temp_directory_path() / ("memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (mode == "transcribe") {
        transcribe_run(models_dir, model, parse_counts(argc > 4 ? argv[4] : "1,10,40"), dir);
    } else {
        live_run(models_dir, model, argc > 4 ? std::max(10.0, std::atof(argv[4])) : 300.0, dir);
    }
    fs::remove_all(dir);
    return 0;
}
