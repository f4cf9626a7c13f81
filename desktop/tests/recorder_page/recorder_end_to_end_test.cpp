// The recorder end to end: the application's own wiring (setup step, menu, command handler, configuration)
// in real WebKitGTK windows, the real veska-engine with the random-weight small model of the test fixture,
// speech from espeak-ng played into the virtual microphone of the private PulseAudio server, the saved WAV
// played by the page through the loopback media server, and the transcript filed to the fake workspace
// service (trusted through SSL_CERT_FILE) for a connected profile whose token is in the private Secret
// Service. The accelerator is typed through XTest. Leaves pictures of the ready, recording and review states.
#include "app_state/desktop_state.h"
#include "commands/command_table.h"
#include "fake_workspace/fake_workspace.h"
#include "keychain/keychain.h"
#include "lib/shutdown.h"
#include "lib/wiring.h"
#include "page_support/page_harness.h"
#include "profiles/profiles.h"
#include "recorder_filing/filing_endpoint.h"
#include "recorder_service/model_file.h"
#include "secret_service/secret_service_store.h"
#include "shell_support/x_display.h"
#include "storage/storage.h"
#include "temp_dir.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

namespace quorix::pages::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using quorix::testing::ScopedEnv;
using quorix::testing::TrustedFakeWorkspace;

constexpr const char *kRecorder = "recorder";
constexpr const char *kToken = "qrx_fake_access_recorder_e2e";
constexpr const char *kWorkspaceLabel = "Fake Works";

std::string js(const json &value) { return value.dump(); }

// The saved connection's id, as the store names profiles.
const std::string &profile_id() {
    static const std::string id = profiles::profile_id("fake-works", "user-fake-42");
    return id;
}

std::string required_env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') ADD_FAILURE() << name << " is not set";
    return value ? value : "";
}

keychain::Keychain keychain() {
    // A loaded machine can keep the private keyring busy past the desktop's own limit.
    return keychain::Keychain(std::make_shared<secret_service::SecretServiceStore>(
        secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)}));
}

// The fake service, the application's data folder with the model and a connected profile, and the harness
// running the application's wiring over them; made once for the process.
struct World {
    quorix::testing::TempDir root;
    TrustedFakeWorkspace fake;
    ScopedEnv data_home{"XDG_DATA_HOME", (root.path() / "xdg-data").string()};
    ScopedEnv engine{"QUORIX_VESKA_ENGINE", (std::filesystem::path(QUORIX_BIN_DIR) / "veska-engine").string()};
    ScopedEnv model_entry{"QUORIX_RECORDER_MODEL_SPEC", (root.path() / "model-catalogue-entry.json").string()};
    std::filesystem::path data;
    PageHarness *harness = nullptr;

    World() {
        auto data_dir = storage::application_data_directory();
        if (!data_dir) {
            ADD_FAILURE() << data_dir.error();
            return;
        }
        data = *data_dir;
        install_model();
        connect_profile();

        HarnessOptions options;
        options.language = "en-US";
        options.data_directory = data;
        options.commands = desktop::commands::command_handler();
        options.adjust = [](shell::ShellOptions &shell_options) {
            shell_options.setup = desktop::setup_desktop;
            shell_options.menus = desktop::application_menus();
            shell_options.on_menu = desktop::handle_menu;
            shell_options.on_navigation = desktop::navigation_hook;
            shell_options.on_page_load = desktop::page_load_hook;
            shell_options.on_exit_request = desktop::handle_exit_request;
        };
        auto started = PageHarness::start(std::move(options));
        if (!started) ADD_FAILURE() << started.error();
        else harness = *started;
    }

    // The fixture's random-weight small model in the recorder's models folder, described by a model
    // description of its own (its size and digest are not those of the published file).
    void install_model() {
        const auto fixture = std::filesystem::path(QUORIX_TEST_MODELS_DIR) / "ggml-small.bin";
        auto digest = recorder::file_sha256(fixture);
        if (!digest) {
            ADD_FAILURE() << digest.error();
            return;
        }
        const auto models = data / "recorder" / "models";
        std::filesystem::create_directories(models);
        std::filesystem::create_symlink(fixture, models / "ggml-small.bin");
        std::ofstream(root.path() / "model-catalogue-entry.json")
            << json{{"sha256", *digest},
                    {"size", std::filesystem::file_size(fixture)},
                    {"url", "https://127.0.0.1:1/ggml-small.bin"}}
                   .dump();
    }

    void connect_profile() {
        profiles::DesktopProfile profile;
        profile.id = profile_id();
        profile.workspace_id = "ws-fake-7";
        profile.workspace_slug = "fake-works";
        profile.workspace_label = kWorkspaceLabel;
        profile.user_id = "user-fake-42";
        profile.user_email = "ada@example.com";
        profile.user_label = "Ada Lovelace";
        profile.vertical = "consulting";
        profile.role = "owner";
        profile.scopes = {"workspace:read", "meetings:write"};
        profile.expires_at = quorix::testing::utc_in(24h);
        profile.api_base = fake.origin();
        std::filesystem::create_directories(data);
        profiles::ProfileStore store;
        store.profiles = {profile};
        if (Status saved = store.save(data / "profiles.json"); !saved) ADD_FAILURE() << saved.error();
        if (Status stored = keychain().set_token(profile_id(), kToken); !stored) ADD_FAILURE() << stored.error();
    }
};

World &world() {
    static World *made = new World;  // lives until the process ends, like the shell
    if (!made->harness) throw std::runtime_error("no page harness");
    return *made;
}

// Runs a shell command on a thread of its own, so that the loop keeps turning meanwhile.
std::future<int> run_command(std::string command) {
    return std::async(std::launch::async, [command = std::move(command)] { return std::system(command.c_str()); });
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

// The engine's meeting.get answer for a meeting, asked through the application's recorder service.
async::Task<Result<json>> read_meeting(std::shared_ptr<recorder::RecorderService> service,
                                       std::shared_ptr<events::EventSink> events, std::string id) {
    auto connection = co_await service->ensure_engine(std::move(events));
    if (!connection) co_return fail(connection.error());
    json params = json::object();
    params["id"] = std::move(id);
    auto reply = co_await (*connection)->request("meeting.get", std::move(params));
    if (!reply) co_return fail(reply.error());
    co_return *reply;
}

class RecorderEndToEnd : public ::testing::Test {
protected:
    World &w = world();
    PageHarness &h = *w.harness;

    json value(const std::string &expression) {
        auto result = h.run("return " + expression + ";", kRecorder);
        EXPECT_TRUE(result) << expression << ": " << result.error();
        return result ? *result : json();
    }
    std::string text(const std::string &selector) {
        auto result = h.text(selector, kRecorder);
        return result ? *result : "(" + result.error() + ")";
    }
    bool wait_for(const std::string &expression, std::chrono::milliseconds limit) {
        return h.wait_for(expression, kRecorder, limit);
    }
    void click(const std::string &selector) { ASSERT_TRUE(h.click(selector, kRecorder)) << selector; }
    // The engine events the page received since the test began to listen, by name.
    json seen(const std::string &event) {
        return value("window.__seen.filter((e) => e && e.event === " + js(event) + ").map((e) => e.payload)");
    }
    void picture(const std::string &name) {
        const char *folder = std::getenv("QUORIX_SCREENSHOT_DIR");
        if (folder == nullptr || *folder == '\0') return;
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(h.snapshot(std::filesystem::path(folder) / name, kRecorder));
    }
};

TEST_F(RecorderEndToEnd, RecordReviewPlayAndFile) {
    // Ctrl+Shift+R in the focused main window opens the recorder.
    ASSERT_TRUE(h.test_shell().wait_until([] {
        auto windows = shell::testing::windows_of(::getpid(), "Quorix");
        if (windows.empty()) return false;
        if (shell::testing::active_window() != windows.front()) shell::testing::request_activation(windows.front());
        return shell::testing::active_window() == windows.front();
    }));
    shell::testing::press({XK_Control_L, XK_Shift_L, XK_r});
    ASSERT_TRUE(h.test_shell().wait_until([&] { return h.shell().has_window(kRecorder); }));
    ASSERT_TRUE(h.test_shell().wait_for_document(kRecorder));

    // The first state call starts the engine, verifies the model and loads it.
    ASSERT_TRUE(wait_for("document.getElementById('record-toggle').textContent === 'Start recording' && "
                         "!document.getElementById('record-toggle').disabled",
                         5min))
        << text("#record-toggle") << " / " << text("#engine-status") << " / " << text("#recorder-error");
    EXPECT_EQ(text("#engine-badge"), "Ready");
    EXPECT_EQ(text("#microphone-device"), "Virtual microphone \u00b7 Default");
    EXPECT_EQ(value("document.getElementById('filing-target').value"), profile_id());
    picture("recorder-ready.png");

    ASSERT_TRUE(h.run("window.__seen = []; await window.quorix.listen('quorix-recorder-engine-event', "
                      "(e) => window.__seen.push(e.payload));",
                      kRecorder));
    ASSERT_TRUE(h.run("const name = document.getElementById('recording-name'); name.value = 'Budget meeting'; "
                      "name.dispatchEvent(new Event('input'));",
                      kRecorder));
    click("#record-toggle");
    ASSERT_TRUE(wait_for("document.getElementById('record-toggle').textContent === 'Stop and save'", 2min))
        << text("#recorder-error");
    EXPECT_EQ(text("#capture-status"), "Budget meeting");

    // Speech into the virtual microphone until the page shows a segment.
    const auto speech = w.root.path() / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w " + quoted(speech.string()) +
                           " 'Please bring your notes to the budget meeting on Thursday morning.'")
                              .c_str()),
              0);
    const std::string play = "paplay -d " + quoted(required_env("QUORIX_PULSE_MIC_SINK")) + " " + quoted(speech.string());
    auto playing = run_command(play + " && " + play + " && " + play);
    const bool segment_shown = wait_for("document.querySelectorAll('#transcript-feed .segment').length > 0", 4min);
    ASSERT_TRUE(h.test_shell().wait_until(
        [&] { return playing.wait_for(0s) == std::future_status::ready; }, 2min));
    EXPECT_EQ(playing.get(), 0);
    ASSERT_TRUE(segment_shown) << "no segment reached the page";
    EXPECT_TRUE(h.wait_for("/^\\d+ segments?$/.test(document.getElementById('transcript-count').textContent)",
                           kRecorder));
    bool spoke = false;
    for (const json &level : seen("audio.level")) spoke = spoke || level.value("mic", 0.0) > 0.05;
    EXPECT_TRUE(spoke) << "no speech level reached the page";
    EXPECT_NE(text("#capture-timer"), "00:00");
    picture("recorder-recording.png");

    // Stop: the review with the saved file, played through the media server.
    click("#record-toggle");
    ASSERT_TRUE(wait_for("!document.getElementById('review-card').hidden", 4min)) << text("#recorder-error");
    const json completed = seen("meeting.completed");
    ASSERT_EQ(completed.size(), 1u) << completed.dump();
    const std::string path = completed[0]["audio_path"];
    const std::string meeting_id = completed[0]["meeting_id"];
    const auto segments = completed[0]["transcript_count"].get<std::uint64_t>();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), w.data / "recorder" / "recordings");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(text("#review-path"), "Audio saved at " + path);
    EXPECT_EQ(text("#review-title"), "Budget meeting");
    EXPECT_EQ(text("#review-segments"), std::to_string(segments) + (segments == 1 ? " segment" : " segments"))
        << value("JSON.stringify(window.__seen.filter((e) => e.event !== 'audio.level').map((e) => e.event + ' ' + "
                 "JSON.stringify(e.payload)))").get<std::string>();
    const std::string source = value("document.getElementById('review-audio').src");
    EXPECT_EQ(source, value("window.quorix.assetUrl(" + js(path) + ")"));
    EXPECT_TRUE(source.starts_with("http://127.0.0.1:")) << source;
    ASSERT_TRUE(wait_for("document.getElementById('review-audio').readyState >= 1", 1min))
        << value("String(document.getElementById('review-audio').error && "
                 "document.getElementById('review-audio').error.code)");
    const double duration = value("document.getElementById('review-audio').duration");
    EXPECT_NEAR(duration, completed[0]["duration_s"].get<double>(), 0.5);
    const long whole = std::lround(duration);
    char shown[48];
    std::snprintf(shown, sizeof shown, "%02ld:%02ld", whole / 60, whole % 60);
    EXPECT_TRUE(wait_for("document.getElementById('review-duration').textContent === " + js(shown), 10s))
        << text("#review-duration") << " / " << shown;
    ASSERT_TRUE(h.run("await document.getElementById('review-audio').play();", kRecorder));
    EXPECT_TRUE(wait_for("document.getElementById('review-audio').currentTime > 0.3", 1min)) << "the file does not play";
    (void)h.run("document.getElementById('review-audio').pause();", kRecorder);
    picture("recorder-review.png");

    // Filing to the connected workspace: the service acknowledges exactly this meeting.
    w.fake.always("POST", std::string(recorder_filing::kMeetingsPath),
                  quorix::testing::Answer::envelope({{"meetingId", meeting_id}, {"segmentCount", segments}}, 201));
    click("#open-transcript");
    ASSERT_TRUE(wait_for("!document.getElementById('filing-panel').hidden", 10s));
    EXPECT_EQ(text("#filing-detail"), "The transcript will be visible in Fake Works. Audio stays on this Mac.");
    click("#confirm-filing");
    ASSERT_TRUE(wait_for("document.getElementById('open-transcript').textContent === 'Filed to Fake Works'", 2min))
        << text("#filing-status");
    EXPECT_EQ(text("#privacy-title"), "Filed to Fake Works");

    std::vector<quorix::testing::LoggedRequest> filed;
    for (const auto &request : w.fake.requests())
        if (request.method == "POST" && request.path() == recorder_filing::kMeetingsPath) filed.push_back(request);
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].header("Authorization"), std::string("Bearer ") + kToken);
    const json body = json::parse(filed[0].body);
    EXPECT_EQ(body["meeting"]["id"], meeting_id);
    EXPECT_EQ(body["meeting"]["title"], "Budget meeting");
    EXPECT_EQ(body["segments"].size(), segments);

    // The engine remembers where the meeting went.
    auto state = h.shell().state<desktop::DesktopState>();
    ASSERT_TRUE(state);
    auto sink = std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &h.shell());
    auto meeting = h.test_shell().run_task(read_meeting(state->recorder_service, sink, meeting_id), 1min);
    ASSERT_TRUE(meeting) << meeting.error();
    ASSERT_TRUE(*meeting) << meeting->error();
    const json &detail = meeting->value();
    EXPECT_EQ(detail["meeting"]["workspace_id"], "ws-fake-7") << detail.dump();
}

}  // namespace
}  // namespace quorix::pages::testing
