// open_recorder in a real shell, with a recorder page that records the filing-target events it receives.
#include "recorder_window/recorder_window.h"
#include "shell_support/test_shell.h"
#include "shell_support/x_display.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is quorix::Status
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quorix::desktop {
namespace {

using nlohmann::json;
using shell::testing::TestShell;

shell::PageTable test_pages() {
    return {
        {"/index.html", {"<!doctype html><title>chooser</title>", "text/html", ""}},
        {"/recorder.html", {"<!doctype html><script src=\"/recorder.js\"></script>", "text/html", ""}},
        {"/recorder.js",
         {"window.received = []; quorix.listen('quorix-recorder-filing-target', (e) => received.push(e.payload));",
          "text/javascript", ""}},
    };
}

Window xid(shell::GtkShell &app, const char *label) {
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(app.gtk_window(label))));
}

class RecorderWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static TestShell *instance = [] {
            shell::ShellOptions options;
            options.windows = {shell::WindowSettings{.label = "main", .page = "index.html", .title = "Quorix"}};
            options.pages = shell::serve_table(test_pages());
            Result<TestShell *> started = TestShell::start(std::move(options));
            EXPECT_TRUE(started) << started.error();
            return started ? started.value() : nullptr;
        }();
        ASSERT_NE(instance, nullptr);
        shell_ = instance;
    }
    void TearDown() override {
        if (!app().has_window("recorder")) return;
        (void)app().close_window("recorder");
        EXPECT_TRUE(shell_->wait_until([&] { return !app().has_window("recorder"); }));
    }

    shell::GtkShell &app() { return shell_->shell(); }

    // Opens a new recorder window and waits until its page has loaded; answers its address.
    std::string open_new(const std::optional<std::string> &profile) {
        EXPECT_FALSE(app().has_window("recorder"));
        Status opened = open_recorder(app(), profile);
        EXPECT_TRUE(opened) << opened.error();
        std::string address;
        EXPECT_TRUE(shell_->wait_until([&] {
            Result<std::string> committed = app().page_address("recorder");
            address = committed ? committed.value() : "";
            if (address.empty()) return false;
            Result<json> state = shell_->evaluate("recorder", "return document.readyState;");
            return state && state.value() == "complete";
        }));
        return address;
    }

    // Waits until the recorder page has received `count` events; answers them.
    json received(std::size_t count) {
        json events;
        shell_->wait_until([&] {
            Result<json> got = shell_->evaluate("recorder", "return received;");
            events = got ? got.value() : json();
            return events.is_array() && events.size() >= count;
        });
        return events;
    }

    TestShell *shell_ = nullptr;
};

TEST_F(RecorderWindowTest, ANewWindowCarriesTheProfileInItsAddress) {
    struct Case {
        const char *what;
        std::optional<std::string> profile;
        std::string address;
    };
    const Case kCases[] = {
        {"a space and a slash", "a b/c", "quorix://localhost/recorder.html?profile=a+b%2Fc"},
        {"characters kept and escaped", "Zz09*-._~é", "quorix://localhost/recorder.html?profile=Zz09*-._%7E%C3%A9"},
        {"an empty id counts as given", "", "quorix://localhost/recorder.html?profile="},
        {"no id", std::nullopt, "quorix://localhost/recorder.html"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open_new(c.profile), c.address);
        // A second call in a row shows the same window, never a second one.
        EXPECT_TRUE(open_recorder(app(), c.profile));
        std::vector<std::string> labels = app().window_labels();
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "recorder"), 1);
        TearDown();
    }
}

TEST_F(RecorderWindowTest, AnOpenWindowIsToldTheProfileAndKeepsItsAddress) {
    const std::string address = open_new("first");
    ASSERT_EQ(address, "quorix://localhost/recorder.html?profile=first");

    ASSERT_TRUE(open_recorder(app(), "a b/c"));
    EXPECT_EQ(received(1), json::array({"a b/c"}));
    ASSERT_TRUE(open_recorder(app(), ""));
    EXPECT_EQ(received(2), json::array({"a b/c", ""}));
    // Without an id nothing is sent: the next event arrives right after the last one.
    ASSERT_TRUE(open_recorder(app(), std::nullopt));
    ASSERT_TRUE(open_recorder(app(), "marker"));
    EXPECT_EQ(received(3), json::array({"a b/c", "", "marker"}));

    EXPECT_EQ(app().page_address("recorder").value(), address);
    Result<json> href = shell_->evaluate("recorder", "return location.href;");
    ASSERT_TRUE(href) << href.error();
    EXPECT_EQ(href.value(), address);
}

TEST_F(RecorderWindowTest, ARecorderBehindTheMainWindowComesToTheFront) {
    using shell::testing::active_window;
    ASSERT_NE(shell::testing::x_display(), nullptr);
    open_new(std::nullopt);
    ASSERT_TRUE(app().focus_window("main"));
    ASSERT_TRUE(shell_->wait_until([&] { return active_window() == xid(app(), "main"); }));

    ASSERT_TRUE(open_recorder(app(), std::nullopt));
    EXPECT_TRUE(shell_->wait_until([&] { return active_window() == xid(app(), "recorder"); }));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app().gtk_window("recorder"))));
}

}  // namespace
}  // namespace quorix::desktop
