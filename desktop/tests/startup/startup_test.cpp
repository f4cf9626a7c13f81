// The desktop program started as a user starts it, on a private session bus and display with a window
// manager: its data folder, its failures, the single instance and the recorder's accelerator. Every case
// has its own XDG_DATA_HOME; the programs of a case end within it.
#include "child_process.h"
#include "processes.h"
#include "shell_support/x_display.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace shell::testing;
using quorix::testing::eventually;
using quorix::testing::TempDir;
using veska::test::ChildProcess;
using veska::test::ExitStatus;

constexpr auto kLimit = 60s;
constexpr const char *kFailurePrefix = "Quorix desktop failed to initialize: ";

using Environment = std::map<std::string, std::optional<std::string>>;

std::unique_ptr<ChildProcess> start(const char *program, Environment env) {
    veska::test::SpawnOptions options;
    options.program = program;
    options.env = std::move(env);
    Result<std::unique_ptr<ChildProcess>> child = ChildProcess::spawn(options);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(child).value() : nullptr;
}

// The main window of the program, once the window manager lists it.
Window main_window_of(const ChildProcess &desktop) { return wait_for_window(desktop.pid(), "Quorix", kLimit); }

// Ends a running program the way a user session does, and expects a clean end.
void stop(ChildProcess &desktop) {
    desktop.kill(SIGTERM);
    std::optional<ExitStatus> status = desktop.wait(kLimit);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_FALSE(status->signalled) << status->signal;
    EXPECT_EQ(status->code, 0) << desktop.stderr_text();
}

// The program's children other than WebKit's own web and network processes.
std::vector<std::string> foreign_children(pid_t pid) {
    std::vector<std::string> found;
    for (pid_t child : quorix::testing::child_processes_of(pid)) {
        std::error_code error;
        fs::path exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
        if (exe.parent_path().filename() == "webkit2gtk-4.1") continue;
        found.push_back(exe.string());
    }
    return found;
}

int desktop_processes() {
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error).filename() == "quorix-qelm-desktop") ++count;
    }
    return count;
}

TEST(DesktopStartup, AFirstStartCreatesTheDataFolderAndStartsNoChild) {
    TempDir dir;
    const fs::path data_home = dir / "not" / "yet" / "share";
    auto desktop = start(DESKTOP_PROGRAM, {{"XDG_DATA_HOME", data_home.string()}});
    ASSERT_TRUE(desktop);
    ASSERT_NE(main_window_of(*desktop), 0u) << desktop->stderr_text();

    // The window can be listed before the setup step has run.
    EXPECT_TRUE(eventually([&] { return fs::is_directory(data_home / "ai.quorix.desktop"); }, kLimit));
    EXPECT_FALSE(fs::exists(data_home / "ai.quorix.desktop" / "profiles.json"));
    EXPECT_EQ(foreign_children(desktop->pid()), std::vector<std::string>{});
    stop(*desktop);
    EXPECT_EQ(desktop->stderr_text().find(kFailurePrefix), std::string::npos);
}

TEST(DesktopStartup, AnOlderInstallationsFolderIsTakenOver) {
    TempDir dir;
    const fs::path data_home = dir / "share";
    fs::create_directories(data_home / "ai.quorix.qelm");
    quorix::testing::write_bytes(data_home / "ai.quorix.qelm" / "profiles.json", "{\"older\":true}");
    auto desktop = start(DESKTOP_PROGRAM, {{"XDG_DATA_HOME", data_home.string()}});
    ASSERT_TRUE(desktop);
    ASSERT_NE(main_window_of(*desktop), 0u) << desktop->stderr_text();

    EXPECT_TRUE(eventually([&] { return !fs::exists(data_home / "ai.quorix.qelm"); }, kLimit));
    EXPECT_EQ(quorix::testing::read_bytes(data_home / "ai.quorix.desktop" / "profiles.json"), "{\"older\":true}");
    stop(*desktop);
}

TEST(DesktopStartup, AStartThatCannotBeSetUpEndsWithStatusOneAndNoWindow) {
    struct Case {
        const char *what;
        Environment env;
        std::string error;  // what follows the failure prefix, at least
    };
    TempDir dir;
    fs::create_directories(dir / "file-share");
    quorix::testing::write_bytes(dir / "file-share" / "ai.quorix.desktop", "a plain file");
    const Case kCases[] = {
        {"the data folder is a plain file",
         {{"XDG_DATA_HOME", (dir / "file-share").string()}},
         "Could not create Quorix storage: "},
        {"no home to put it in", {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}},
         "Could not resolve Quorix storage: HOME is not set"},
        {"an account service address that is no HTTPS origin",
         {{"XDG_DATA_HOME", (dir / "share").string()}, {"QUORIX_API_BASE", "http://api.example"}},
         "QUORIX_API_BASE must be an HTTPS origin"},
        {"no session bus", {{"XDG_DATA_HOME", (dir / "share").string()}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
         ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        auto desktop = start(DESKTOP_PROGRAM, c.env);
        ASSERT_TRUE(desktop);
        std::optional<ExitStatus> status = desktop->wait(kLimit);
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->signalled);
        EXPECT_EQ(status->code, 1);
        EXPECT_NE(desktop->stderr_text().find(kFailurePrefix + c.error), std::string::npos) << desktop->stderr_text();
        EXPECT_TRUE(windows_of(desktop->pid(), "Quorix").empty());
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "file-share" / "ai.quorix.desktop"));
}

TEST(DesktopStartup, ASecondStartBringsTheFirstMainWindowForwardAndEnds) {
    TempDir dir;
    const Environment env = {{"XDG_DATA_HOME", (dir / "share").string()}};
    auto first = start(DESKTOP_PROGRAM, env);
    ASSERT_TRUE(first);
    const Window main = main_window_of(*first);
    ASSERT_NE(main, 0u) << first->stderr_text();
    PlainWindow cover("cover");
    ASSERT_TRUE(activate(cover.id(), kLimit));

    auto second = start(DESKTOP_PROGRAM, env);
    ASSERT_TRUE(second);
    std::optional<ExitStatus> status = second->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 0) << second->stderr_text();
    EXPECT_TRUE(eventually([&] { return active_window() == main; }, kLimit)) << active_window();
    EXPECT_FALSE(first->wait(0ms));
    EXPECT_EQ(desktop_processes(), 1);
    stop(*first);
}

// Reads the probe's reports until one names this load; false when none comes in time.
bool loaded(ChildProcess &probe, const std::string &label, const std::string &url) {
    const std::string wanted = "load " + label + " " + url;
    for (;;) {
        Result<std::string> line = probe.read_line(kLimit);
        if (!line) return false;
        if (*line == wanted) return true;
    }
}

TEST(DesktopStartup, TheAcceleratorOpensOneRecorderWindowAndRaisesIt) {
    TempDir dir;
    auto probe = start(STARTUP_PROBE, {{"XDG_DATA_HOME", (dir / "share").string()}});
    ASSERT_TRUE(probe);
    ASSERT_TRUE(loaded(*probe, "main", "quorix://localhost/index.html")) << probe->stderr_text();
    const Window main = main_window_of(*probe);
    ASSERT_NE(main, 0u);
    auto recorder_windows = [&] { return windows_of(probe->pid(), "Quorix Recorder"); };
    auto press_accelerator = [] { press({XK_Control_L, XK_Shift_L, XK_r}); };

    ASSERT_TRUE(activate(main, kLimit));
    press_accelerator();
    ASSERT_TRUE(eventually([&] { return recorder_windows().size() == 1; }, kLimit));
    const Window recorder = recorder_windows().front();
    EXPECT_TRUE(loaded(*probe, "recorder", "quorix://localhost/recorder.html"));

    // 500 × 640 for the page, the menu bar above it, whose height the minimum size shows too (380 × 520).
    Rectangle area = client_area(recorder);
    std::optional<Rectangle> minimum = minimum_size(recorder);
    ASSERT_TRUE(minimum);
    EXPECT_EQ(area.width, 500);
    EXPECT_EQ(minimum->width, 380);
    EXPECT_GT(area.height, 640);
    EXPECT_EQ(area.height - 640, minimum->height - 520);
    Rectangle frame = frame_area(recorder), screen = screen_area();
    EXPECT_NEAR(frame.x + frame.width / 2, screen.width / 2, 24);
    EXPECT_NEAR(frame.y + frame.height / 2, screen.height / 2, 24);

    // Pressed again from the main window: the same window comes forward.
    ASSERT_TRUE(activate(main, kLimit));
    press_accelerator();
    EXPECT_TRUE(eventually([&] { return active_window() == recorder; }, kLimit)) << active_window();
    EXPECT_EQ(recorder_windows(), std::vector<Window>{recorder});

    // Once closed, the next press makes a new one.
    request_close(recorder);
    ASSERT_TRUE(eventually([&] { return recorder_windows().empty(); }, kLimit));
    ASSERT_TRUE(activate(main, kLimit));
    press_accelerator();
    ASSERT_TRUE(eventually([&] { return recorder_windows().size() == 1; }, kLimit));
    EXPECT_NE(recorder_windows().front(), recorder);
    EXPECT_TRUE(loaded(*probe, "recorder", "quorix://localhost/recorder.html"));
    stop(*probe);
}

}  // namespace
}  // namespace quorix::desktop
