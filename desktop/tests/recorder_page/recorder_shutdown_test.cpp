// Closing the main window while the recorder's engine runs, through the shutdown tests' probe (the program on
// the application's wiring, driven by lines on its standard input) on a private session bus, display with a
// window manager and audio server: the engine is asked to shut down exactly once, an engine that never
// answers is killed after the reply limit (made short here) and two seconds more, the program always ends
// with status 0, and a real engine that was recording leaves a completed meeting and a whole WAV file.
#include "async_runtime/runtime.h"
#include "recorder_service/model_file.h"
#include "recorder_service/recorder_service.h"
#include "shell_support/x_display.h"

#include "child_process.h"
#include "fake_engine.h"
#include "processes.h"
#include "recording_event_sink.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quorix::testing::TempDir;
using veska::test::ChildProcess;
using veska::test::ExitStatus;

constexpr auto kLimit = 60s;
using Environment = std::map<std::string, std::optional<std::string>>;

const fs::path kRealEngine = fs::path(QUORIX_BIN_DIR) / "veska-engine";

// One run of the probe in a data folder of its own.
class Probe {
public:
    // `prepare` fills the data folder before the program starts.
    explicit Probe(Environment env, const std::function<void(const fs::path &data)> &prepare = {}) {
        env["XDG_DATA_HOME"] = (folder_.path() / "xdg-data").string();
        if (prepare) prepare(data());
        veska::test::SpawnOptions options;
        options.program = SHUTDOWN_PROBE;
        options.env = std::move(env);
        auto child = ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error();
        if (child) child_ = std::move(child).value();
    }

    ChildProcess &child() { return *child_; }
    const fs::path &folder() const { return folder_.path(); }
    fs::path data() const { return folder_.path() / "xdg-data" / "ai.quorix.desktop"; }

    // Sends a line once the probe is set up and answers the first reply that starts with `answer`.
    std::string ask(const std::string &line, const std::string &answer) {
        if (said("ready") != "ready") return "(the probe did not get ready)";
        if (!child_->send_line(line)) return "(the probe does not read)";
        return said(answer);
    }

    // The first line of standard output starting with `start`, skipping page loads and the like.
    std::string said(const std::string &start) {
        const auto deadline = std::chrono::steady_clock::now() + 5min;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = child_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(5min));
            if (!line) return "(" + line.error() + ")";
            if (line->starts_with(start)) return *line;
        }
        return "(nothing said)";
    }

    // Asks the window manager to close the main window, as the user's click on its close button does.
    void close_main_window() {
        Window main = 0;
        ASSERT_TRUE(quorix::testing::eventually(
            [&] {
                auto windows = shell::testing::windows_of(child_->pid(), "Quorix");
                main = windows.size() == 1 ? windows.front() : 0;
                return main != 0;
            },
            kLimit));
        shell::testing::request_close(main);
    }

    ExitStatus wait_for_exit(std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(2min)) {
        auto status = child_->wait(limit);
        EXPECT_TRUE(status) << "the program did not end";
        return status.value_or(ExitStatus{});
    }

private:
    TempDir folder_;
    std::unique_ptr<ChildProcess> child_;
};

void expect_clean_exit(const ExitStatus &status, ChildProcess &child) {
    EXPECT_FALSE(status.signalled) << status.signal;
    EXPECT_EQ(status.code, 0) << child.stderr_text();
}

std::size_t shutdown_requests(const quorix::testing::FakeEngine &engine) {
    std::size_t count = 0;
    for (const auto &line : engine.stdin_lines()) count += line.find("\"method\":\"engine.shutdown\"") != std::string::npos;
    return count;
}

TEST(RecorderShutdown, ClosingTheMainWindowAsksTheEngineToShutDownOnce) {
    quorix::testing::FakeEngine engine;
    Probe probe(Environment{});
    ASSERT_EQ(probe.ask("engine", "engine"), "engine ready") << probe.child().stderr_text();
    probe.close_main_window();
    expect_clean_exit(probe.wait_for_exit(), probe.child());
    EXPECT_EQ(shutdown_requests(engine), 1u) << ::testing::PrintToString(engine.log());
    EXPECT_EQ(engine.entries("exit"), std::vector<std::string>{"0"}) << "the engine ended on its own after answering";
}

TEST(RecorderShutdown, AnEngineThatNeverAnswersIsKilledAfterTheReplyLimitAndTwoSeconds) {
    quorix::testing::FakeEngine engine("ready\non engine.shutdown\nsilent\n");
    Probe probe(Environment{{"SHUTDOWN_PROBE_REPLY_LIMIT_MS", "1500"}});
    ASSERT_EQ(probe.ask("engine", "engine"), "engine ready") << probe.child().stderr_text();
    ASSERT_EQ(engine.starts().size(), 1u);
    const pid_t fake = engine.starts().front();

    const auto asked = std::chrono::steady_clock::now();
    probe.close_main_window();
    const ExitStatus status = probe.wait_for_exit();
    const auto took = std::chrono::steady_clock::now() - asked;
    expect_clean_exit(status, probe.child());
    EXPECT_EQ(shutdown_requests(engine), 1u);
    // The reply limit, then the grace before the kill; the slack is for a loaded machine.
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 15s);
    EXPECT_TRUE(engine.entries("exit").empty()) << "the engine was killed, it did not end on its own";
    EXPECT_TRUE(quorix::testing::wait_until([&] { return !quorix::testing::process_exists(fake); }, 10s))
        << "the engine " << fake << " still exists";
}

// The RIFF header of a 16 kHz mono 16-bit PCM file whose sizes agree with the file's length; answers the
// number of samples.
std::optional<std::uint32_t> whole_wav_samples(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::string header(44, '\0');
    if (!in.read(header.data(), 44)) return std::nullopt;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(header[at + i]);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(header[at]) |
                                          (static_cast<unsigned char>(header[at + 1]) << 8));
    };
    const auto size = fs::file_size(file);
    if (header.compare(0, 4, "RIFF") != 0 || header.compare(8, 8, "WAVEfmt ") != 0 ||
        header.compare(36, 4, "data") != 0)
        return std::nullopt;
    if (u16(20) != 1 || u16(22) != 1 || u32(24) != 16000 || u16(34) != 16) return std::nullopt;
    if (u32(4) != size - 8 || u32(40) != size - 44) return std::nullopt;
    return u32(40) / 2;
}

// The engine's meeting.get answer, from a recorder service of the test's own on the probe's data folder.
json read_meeting(const fs::path &data, const std::string &id) {
    async::Runtime runtime;
    recorder::RecorderOptions options;
    options.ready_timeout = 30s;
    options.runtime = &runtime;
    options.diagnostics = [](std::string_view) {};
    recorder::RecorderService service(data, std::move(options));
    auto events = std::make_shared<quorix::testing::RecordingEventSink>();
    auto reply = runtime.block_on([](recorder::RecorderService &service, std::shared_ptr<events::EventSink> events,
                                     std::string id) -> async::Task<Result<json>> {
        auto connection = co_await service.ensure_engine(std::move(events));
        if (!connection) co_return fail(connection.error());
        json params = json::object();
        params["id"] = std::move(id);
        auto answer = co_await (*connection)->request("meeting.get", std::move(params));
        co_await service.shutdown();
        co_return answer;
    }(service, events, id));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json();
}

TEST(RecorderShutdown, ARecordingEngineLeavesACompletedMeetingAndAWholeWavFile) {
    // The random-weight small model of the test fixture, described by a model description of its own.
    TempDir entry_folder;
    const fs::path fixture = fs::path(QUORIX_TEST_MODELS_DIR) / "ggml-small.bin";
    auto digest = recorder::file_sha256(fixture);
    ASSERT_TRUE(digest) << digest.error();
    const fs::path model_entry = entry_folder.path() / "model-catalogue-entry.json";
    std::ofstream(model_entry) << json{{"sha256", *digest}, {"size", fs::file_size(fixture)},
                                {"url", "https://127.0.0.1:1/ggml-small.bin"}}
                               .dump();
    Probe probe(Environment{{"QUORIX_VESKA_ENGINE", kRealEngine.string()}, {"QUORIX_RECORDER_MODEL_SPEC", model_entry.string()}},
                [&](const fs::path &data) {
                    fs::create_directories(data / "recorder" / "models");
                    fs::create_symlink(fixture, data / "recorder" / "models" / "ggml-small.bin");
                });
    const std::string report = probe.ask("record", "recording");
    ASSERT_TRUE(report.starts_with("recording ")) << report << "\n" << probe.child().stderr_text();
    const std::string id = report.substr(10);

    // A second of audio in the file, then the user closes the main window.
    const fs::path recordings = probe.data() / "recorder" / "recordings";
    fs::path wav;
    ASSERT_TRUE(quorix::testing::wait_until(
        [&] {
            std::error_code ignored;
            for (const auto &entry : fs::directory_iterator(recordings, ignored)) {
                if (entry.path().extension() == ".wav" && fs::file_size(entry.path(), ignored) > 44 + 32000) {
                    wav = entry.path();
                    return true;
                }
            }
            return false;
        },
        2min));
    probe.close_main_window();
    const ExitStatus status = probe.wait_for_exit(std::chrono::duration_cast<std::chrono::milliseconds>(4min));
    expect_clean_exit(status, probe.child());

    const auto samples = whole_wav_samples(wav);
    ASSERT_TRUE(samples) << "not a whole 16 kHz mono 16-bit WAV file: " << wav;
    EXPECT_GE(*samples, 16000u);
    const json detail = read_meeting(probe.data(), id);
    ASSERT_TRUE(detail.is_object()) << detail.dump();
    EXPECT_EQ(detail["meeting"]["id"], id);
    EXPECT_EQ(detail["meeting"]["title"], "Shutdown test");
    ASSERT_TRUE(detail["meeting"]["duration_s"].is_number()) << "the meeting was not completed: " << detail.dump();
    EXPECT_NEAR(detail["meeting"]["duration_s"].get<double>(), *samples / 16000.0, 0.5) << detail.dump();
    EXPECT_EQ(detail["audio_path"], wav.string()) << detail.dump();
}

}  // namespace
}  // namespace quorix::desktop
