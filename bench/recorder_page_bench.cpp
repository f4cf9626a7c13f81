// The recorder window's readiness with the engine already running: the time from asking for the window
// (what the "Open Recorder" menu item does) to its page showing an enabled "Start recording", over a number
// of openings, with min, median and max. Each opening is a new window and page; the engine and its loaded
// model stay from a first, unmeasured opening, as they do in the application after the first recording.
//
// Runs the application's own wiring (setup step, command handler, configuration) in this process, with a
// data folder of its own and the given Whisper model file (any loadable ggml small model; the tests' random
// weight one is build/test-models/ggml-small.bin) described by a model description made here. Needs the
// audio server, the session bus with a secret store and a display, as the application does:
//   tests/facilities/with-pulse tests/facilities/with-keyring tests/facilities/with-display
//     build/bin/recorder_page_bench build/test-models/ggml-small.bin 10
// (one command line)
#include "config/configuration.h"
#include "async_runtime/runtime.h"
#include "commands/command_table.h"
#include "lib/wiring.h"
#include "recorder_service/model_file.h"
#include "recorder_window/recorder_window.h"
#include "shell_support/test_shell.h"
#include "storage/storage.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quorix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kReady =
    "const button = document.getElementById('record-toggle');"
    "return !!button && button.textContent === 'Start recording' && !button.disabled;";

int failed(const std::string &what) {
    std::fprintf(stderr, "recorder_page_bench: %s\n", what.c_str());
    return 1;
}

// Opens the recorder and waits for its page to be ready to record; answers the time taken, or none.
std::optional<double> open_until_ready(shell::testing::TestShell &shell, std::chrono::milliseconds limit) {
    const auto begun = Clock::now();
    if (Status opened = desktop::open_recorder(shell.shell(), std::nullopt); !opened) {
        std::fprintf(stderr, "recorder_page_bench: %s\n", opened.error().c_str());
        return std::nullopt;
    }
    const bool ready = shell.wait_until(
        [&] {
            auto answer = shell.evaluate(desktop::kRecorderLabel, kReady);
            return answer && answer->is_boolean() && answer->get<bool>();
        },
        limit);
    if (!ready) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
}

bool close_recorder(shell::testing::TestShell &shell) {
    if (!shell.shell().close_window(desktop::kRecorderLabel)) return false;
    return shell.wait_until([&] { return !shell.shell().has_window(desktop::kRecorderLabel); });
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return failed("usage: recorder_page_bench <ggml small model file> [openings]");
    const std::filesystem::path model = std::filesystem::absolute(argv[1]);
    const int openings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    // A data folder of its own, with the model in the recorder's models folder and described for the desktop.
    char pattern[] = "/tmp/quorix-recorder-page-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return failed("cannot make a temporary folder");
    const std::filesystem::path root = pattern;
    ::setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
    const std::filesystem::path engine = std::filesystem::canonical("/proc/self/exe").parent_path() / "veska-engine";
    ::setenv("QUORIX_VESKA_ENGINE", engine.c_str(), 1);
    auto digest = recorder::file_sha256(model);
    if (!digest) return failed(digest.error());
    std::ofstream(root / "model-catalogue-entry.json") << "{\"sha256\":\"" << *digest << "\",\"size\":"
                                            << std::filesystem::file_size(model)
                                            << ",\"url\":\"https://127.0.0.1:1/ggml-small.bin\"}";
    ::setenv("QUORIX_RECORDER_MODEL_SPEC", (root / "model-catalogue-entry.json").c_str(), 1);
    auto data = storage::application_data_directory();
    if (!data) return failed(data.error());
    std::filesystem::create_directories(*data / "recorder" / "models");
    std::filesystem::create_symlink(model, *data / "recorder" / "models" / "ggml-small.bin");

    auto configuration = config::build_configuration(async::shared_runtime(), *data);
    if (!configuration) return failed(configuration.error());
    shell::ShellOptions options;
    config::apply_configuration(*configuration, options);
    options.application_id = "ai.quorix.desktop.bench";
    options.setup = desktop::setup_desktop;
    options.commands = desktop::commands::command_handler();
    auto started = shell::testing::TestShell::start(std::move(options));
    if (!started) return failed(started.error());
    shell::testing::TestShell &shell = **started;

    // The first opening starts the engine and loads the model: not measured.
    auto first = open_until_ready(shell, std::chrono::minutes(5));
    if (!first) return failed("the recorder did not become ready on its first opening");
    std::printf("first opening (engine start, model check and load): %.1f ms\n", *first);
    if (!close_recorder(shell)) return failed("the recorder window did not close");

    std::vector<double> times;
    for (int i = 0; i < openings; ++i) {
        auto took = open_until_ready(shell, std::chrono::minutes(1));
        if (!took) return failed("the recorder did not become ready");
        times.push_back(*took);
        if (!close_recorder(shell)) return failed("the recorder window did not close");
    }
    std::sort(times.begin(), times.end());
    std::printf("open to \"Start recording\", engine running, %d openings: min %.1f ms, median %.1f ms, max %.1f ms\n",
                openings, times.front(), times[times.size() / 2], times.back());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::fflush(stdout);
    // The shell and the engine live until the process ends, as in the application.
    std::_Exit(0);
}
