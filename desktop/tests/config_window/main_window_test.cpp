// The application's configuration in a real main window, created through the shell from the configuration
// itself: the shipped pages run their own scripts while an inline script is refused by their policy, the
// window opens centred at its size with its minimum and no maximum, and a recording below the recordings
// folder plays through window.quorix.assetUrl without a user gesture, audibly, with a working seek.
#include "config/asset_scope.h"
#include "config/configuration.h"
#include "config/main_window.h"
#include "config/packed_assets.h"
#include "pulse_test_support.h"
#include "shell_support/loopback_server.h"
#include "shell_support/test_shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is quorix::Status
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorix::shell::testing::TestShell;

constexpr const char *kMain = "main";

// Recorded from the start of every document: which external scripts finished loading and which policy
// violations were reported. A user script, so the page's policy does not apply to it.
constexpr const char *kProbe = R"JS(
window.__probe = { loaded: [], violations: [] };
document.addEventListener('load', (event) => {
  if (event.target instanceof HTMLScriptElement) window.__probe.loaded.push(event.target.getAttribute('src'));
}, true);
document.addEventListener('securitypolicyviolation', (event) => {
  window.__probe.violations.push(event.violatedDirective + ' ' + event.blockedURI);
});
)JS";

// Plays the address (or, on an own page, the path turned into an address by window.quorix.assetUrl) named by
// the page address's query "play-url" or "play-path", once the document is parsed. It runs as page code with
// no user gesture: a script the test evaluates would count as one.
constexpr const char *kPlayer = R"JS(
(() => {
  const query = new URLSearchParams(location.search);
  const path = query.get('play-path');
  const url = query.get('play-url');
  if (path === null && url === null) return;
  window.__playback = (async () => {
    const audio = document.createElement('audio');
    audio.loop = true;
    audio.src = path !== null ? window.quorix.assetUrl(path) : url;
    document.body.appendChild(audio);
    const failed = new Promise((_, reject) => audio.addEventListener(
        'error', () => reject(new Error('media error ' + (audio.error && audio.error.code))), { once: true }));
    try {
      await Promise.race([audio.play(), failed]);
    } catch (error) {
      return { played: false, error: String(error && error.name ? error.name : error) };
    }
    if (!(audio.duration > 0)) {
      await Promise.race([new Promise((r) => audio.addEventListener('durationchange', r, { once: true })), failed]);
    }
    const seeked = new Promise((r) => audio.addEventListener('seeked', r, { once: true }));
    audio.currentTime = 4;
    await Promise.race([seeked, failed]);
    return { played: true, duration: audio.duration, time: audio.currentTime, source: audio.currentSrc };
  })();
})();
)JS";

void add_user_script(WebKitWebView *view, const char *source, WebKitUserScriptInjectionTime when) {
    WebKitUserScript *script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

struct Fixture {
    quorix::testing::TempDir data;
    quorix::config::Configuration configuration;
    TestShell *shell = nullptr;
};

// One shell per process, made from the configuration exactly as the application makes it.
Fixture &fixture() {
    static Fixture *made = [] {
        auto *f = new Fixture;
        auto configuration = quorix::config::build_configuration(quorix::async::shared_runtime(), f->data.path());
        if (!configuration) {
            ADD_FAILURE() << configuration.error();
            return f;
        }
        f->configuration = std::move(configuration).value();
        quorix::shell::ShellOptions options;
        quorix::config::apply_configuration(f->configuration, options);
        auto shell = TestShell::start(std::move(options));
        if (!shell) {
            ADD_FAILURE() << shell.error();
            return f;
        }
        f->shell = *shell;
        WebKitWebView *view = f->shell->shell().web_view(kMain);
        add_user_script(view, kProbe, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
        add_user_script(view, kPlayer, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
        return f;
    }();
    return *made;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell_ = fixture().shell;
        ASSERT_NE(shell_, nullptr);
    }
    quorix::shell::GtkShell &app() { return shell_->shell(); }
    TestShell *shell_ = nullptr;
};

std::string command_output(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

int number_after(const std::string &text, const std::string &label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(\s*(-?\d+))"))) return -99999;
    return std::stoi(match[1]);
}

TEST_F(MainWindowTest, ShippedPagesRunTheirOwnScriptsAndRefuseAnInlineOne) {
    int pages = 0;
    for (const auto &asset : quorix::config::shipped_pages().assets) {
        if (!asset.key.ends_with(".html")) continue;
        ++pages;
        const std::string url = "quorix://localhost" + std::string(asset.key);
        SCOPED_TRACE(url);
        ASSERT_TRUE(shell_->load(kMain, url));

        auto loaded = shell_->evaluate(kMain, R"JS(
            return {
              sources: [...document.scripts].filter((s) => s.src).map((s) => s.getAttribute('src')),
              loaded: window.__probe.loaded,
              violations: window.__probe.violations,
              bridge: typeof window.quorix,
            };)JS");
        ASSERT_TRUE(loaded) << loaded.error();
        for (const json &source : (*loaded)["sources"]) {
            EXPECT_NE(std::find((*loaded)["loaded"].begin(), (*loaded)["loaded"].end(), source),
                      (*loaded)["loaded"].end())
                << source << " did not run";
        }
        EXPECT_EQ((*loaded)["violations"], json::array());
        EXPECT_EQ((*loaded)["bridge"], "object");

        auto inserted = shell_->evaluate(kMain, R"JS(
            const violated = new Promise((resolve) => document.addEventListener(
                'securitypolicyviolation', (event) => resolve(event.violatedDirective), { once: true }));
            const script = document.createElement('script');
            script.textContent = 'window.__inlineRan = true;';
            document.head.appendChild(script);
            return { directive: await violated, ran: window.__inlineRan === true };)JS");
        ASSERT_TRUE(inserted) << inserted.error();
        EXPECT_FALSE((*inserted)["ran"].get<bool>());
        EXPECT_TRUE((*inserted)["directive"].get<std::string>().starts_with("script-src"))
            << (*inserted)["directive"];
    }
    EXPECT_GT(pages, 0);
}

// The sizes of the icons a window carries (_NET_WM_ICON: width, height, pixels, again and again), each
// checked to hold opaque artwork in its centre.
std::vector<int> window_icon_sizes(unsigned long xid) {
    Display *display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<int> sizes;
    if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success || data == nullptr) {
        return sizes;
    }
    const auto *values = reinterpret_cast<const unsigned long *>(data);  // format 32 reads as longs
    for (unsigned long at = 0; at + 2 <= count;) {
        const unsigned long width = values[at], height = values[at + 1];
        if (width != height || at + 2 + width * height > count) break;
        const unsigned long centre = values[at + 2 + (height / 2) * width + width / 2] & 0xffffffffu;
        EXPECT_EQ(centre >> 24, 0xffu) << width << "x" << height << " is not opaque in its centre";
        sizes.push_back(static_cast<int>(width));
        at += 2 + width * height;
    }
    XFree(data);
    return sizes;
}

TEST_F(MainWindowTest, OpensCentredAtItsSizeWithAMinimumAndNoMaximum) {
    const auto &main = quorix::config::kMainWindow;
    GtkWidget *view = GTK_WIDGET(app().web_view(kMain));
    GtkWidget *window = GTK_WIDGET(app().gtk_window(kMain));
    ASSERT_NE(view, nullptr);
    auto view_size = [&] {
        return std::pair{gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
    };
    ASSERT_TRUE(shell_->wait_until([&] { return view_size() == std::pair{1180, 820}; }))
        << view_size().first << "x" << view_size().second;
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(window)), std::string("Quorix"));

    // The page's area is the inner size; the menu bar sits above it inside the window.
    const int menu_bar = gtk_widget_get_allocated_height(window) - main.inner_size.height;
    ASSERT_GT(menu_bar, 0);
    ASSERT_LT(menu_bar, 80);
    const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));

    const std::string info = command_output("xwininfo -id " + xid);
    const std::string root = command_output("xwininfo -root");
    EXPECT_EQ(number_after(info, "Width:"), 1180) << info;
    EXPECT_EQ(number_after(info, "Height:"), 820 + menu_bar) << info;
    const int x = number_after(info, "Absolute upper-left X:");
    const int y = number_after(info, "Absolute upper-left Y:");
    // The window manager's title bar shifts the client down a little; the centre stays close.
    EXPECT_NEAR(x + 1180 / 2, number_after(root, "Width:") / 2, 24) << info;
    EXPECT_NEAR(y + (820 + menu_bar) / 2, number_after(root, "Height:") / 2, 24) << info;

    const std::string hints = command_output("xprop -id " + xid + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 760 by " + std::to_string(600 + menu_bar)), std::string::npos) << hints;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;

    EXPECT_EQ(window_icon_sizes(gdk_x11_window_get_xid(gtk_widget_get_window(window))),
              (std::vector<int>{256, 128, 64, 48, 32, 16}));

    gtk_window_resize(GTK_WINDOW(window), 100, 100);
    EXPECT_TRUE(shell_->wait_until([&] { return view_size() == std::pair{760, 600}; }))
        << view_size().first << "x" << view_size().second;
    gtk_window_resize(GTK_WINDOW(window), 1180, 820 + menu_bar);
    EXPECT_TRUE(shell_->wait_until([&] { return view_size() == std::pair{1180, 820}; }));
}

// Reads the monitor of the meeting-audio sink until a sample stands out of silence or the time is up.
bool meeting_audio_heard(std::chrono::seconds limit) {
    const std::string sink = veska::test::required_env("QUORIX_PULSE_MEETING_SINK");
    const std::string command = "timeout " + std::to_string(limit.count()) + " parec --raw -d " +
                                veska::test::shell_quote(sink + ".monitor") +
                                " --format=s16le --rate=16000 --channels=1 --latency-msec=50";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    bool heard = false;
    std::int16_t samples[1600];
    for (std::size_t n; !heard && (n = fread(samples, sizeof samples[0], std::size(samples), pipe)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) heard = heard || std::abs(samples[i]) > 2000;
    }
    pclose(pipe);  // parec ends at its next write
    return heard;
}

// Loads the address, whose query tells the player script what to play, and answers what the playback did.
quorix::Result<json> play_on_load(TestShell &shell, const std::string &url) {
    quorix::Status loaded = shell.wait_for_load(kMain, [&] { (void)shell.shell().navigate(kMain, url); });
    if (!loaded) return quorix::fail(loaded.error());
    return shell.evaluate(kMain, "return await window.__playback;");
}

std::string query_value(const std::string &text) {
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

TEST_F(MainWindowTest, ARecordingPlaysThroughTheAssetProtocolWithoutAGesture) {
    const fs::path folder = quorix::config::asset_scope_folder(fixture().data.path()) / "2024" / "mars";
    fs::create_directories(folder);
    const fs::path wav = folder / "Réunion 1.wav";
    veska::test::write_tone(wav, 44100, 2, 440, 0.5, 10);

    std::future<bool> heard = std::async(std::launch::async, meeting_audio_heard, std::chrono::seconds(20));
    auto played = play_on_load(*shell_, "quorix://localhost/index.html?play-path=" + query_value(wav.string()));
    ASSERT_TRUE(played) << played.error();
    ASSERT_TRUE((*played)["played"].get<bool>()) << *played;
    EXPECT_NEAR((*played)["duration"].get<double>(), 10.0, 0.05);
    EXPECT_GE((*played)["time"].get<double>(), 4.0);
    const std::string source = (*played)["source"];
    const std::string base = fixture().configuration.media_server->asset_base_url();
    ASSERT_TRUE(source.starts_with(base)) << source;
    EXPECT_EQ(source.substr(base.size()).find('/'), std::string::npos) << source;

    ASSERT_TRUE(shell_->wait_until([&] { return heard.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                   std::chrono::seconds(30)));
    EXPECT_TRUE(heard.get()) << "the meeting-audio sink stayed silent";
    ASSERT_TRUE(shell_->evaluate(kMain, "document.querySelector('audio').pause();"));
}

TEST_F(MainWindowTest, AForeignPageKeepsTheDefaultAutoplayPolicy) {
    // The same kind of recording, played by a page of another origin: WebKit's default lets media start
    // without a gesture only when it is silent.
    const fs::path wav = quorix::config::asset_scope_folder(fixture().data.path()) / "foreign.wav";
    fs::create_directories(wav.parent_path());
    veska::test::write_tone(wav, 44100, 1, 440, 0.5, 2);
    quorix::shell::testing::LoopbackServer server;
    server.add("/page.html", "<!doctype html><title>foreign</title><body></body>");
    const std::string source = fixture().configuration.media_server->asset_url(wav);
    auto played = play_on_load(*shell_, server.url("/page.html") + "?play-url=" + query_value(source));
    ASSERT_TRUE(played) << played.error();
    EXPECT_FALSE((*played)["played"].get<bool>()) << *played;
    EXPECT_EQ((*played)["error"], "NotAllowedError") << *played;
}

}  // namespace
