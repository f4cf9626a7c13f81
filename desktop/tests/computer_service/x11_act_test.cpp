// Input actions and application launch on a real X display with openbox: clicks, named keys and typed text
// reach a window of another process (quorix-x11-test-window reports what it receives), refused actions send
// nothing, and applications start from a desktop file through gtk-launch.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "temp_dir.h"
#include "test_window.h"
#include "x11_fixture.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;
using quorix::testing::Client;
using quorix::testing::open_client;
using quorix::testing::TempDir;
using nlohmann::json;

// Compared in full with the service's answer, together with status 409, once the leased window has
// closed.
const std::string kGone = "the selected window is no longer visible";
// Expected with status 503 when the capture program fails. The comparison is exact, so the wording
// has to match the service's, platform name included.
const std::string kScreenRecording = "macOS could not capture the selected window; enable Screen Recording for Quorix";

// Takes two digits at a time, so "c3a9" becomes the two bytes of one accented letter; an odd last
// digit is dropped.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The next thing the window reports ("button X Y N", or "key" with its text decoded).
std::string next_event(Client &client) {
    auto line = client.process->read_line(20s);
    // A failed read becomes part of the returned text, so the caller's comparison fails and shows
    // the reason.
    if (!line) return "(nothing: " + line.error() + ")";
    if (line->starts_with("key ")) return "key " + unhex(std::string_view(*line).substr(4));
    return *line;
}

// The text of the next `count` key presses. X reports the Return key's text as a carriage return.
std::string typed(Client &client, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string event = next_event(client);
        // Any other event ends the reading early. It is returned in brackets after the text so
        // far, which shows where the typing broke off.
        if (!event.starts_with("key ")) return text + "[" + event + "]";
        text += event.substr(4) == "\r" ? "\n" : event.substr(4);
    }
    return text;
}

// Valid from U+0080 to U+07FF only. U+0430 gives 0xd0 from its upper bits and 0xb0 from its lower
// six.
std::string utf8(char32_t c) {
    std::string out;
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
    return out;  // two bytes: enough for the letters used here
}

// The display's core keymap.
std::vector<unsigned long> keymap() {
    std::vector<unsigned long> out;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return out;
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    // Both ends of the key code range are included, hence the + 1. The server returns `per`
    // symbols for each code in one flat table, and a fresh connection asks for it on each call.
    KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    out.assign(syms, syms + (max - min + 1) * per);
    XFree(syms);
    XCloseDisplay(display);
    return out;
}

// Counts the bytes that do not continue a character (10xxxxxx). The 11 bytes of the accented and
// Asian sample below make 4 characters, which is the number of key presses typed() has to wait
// for.
std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xc0) != 0x80;
    return n;
}

// Each test starts with a server on default routes. A test that needs other routes calls
// launch_with again and takes its lease after that.
class X11ActTest : public quorix::testing::X11ServerTest {
protected:
    void SetUp() override { launch_with({}); }

    // Generous waits for a loaded machine: activation may take seconds, and clients may be slow to read keys
    // typed through a temporary keymap binding.
    void launch_with(RouteOptions routes) {
        // Only this pause is overwritten; the caller's other route options stay as given.
        routes.pauses.activation_rounds = 300;
        quorix::x11::X11Options x11;
        x11.keymap_settle = 1s;
        launch(std::move(routes), std::move(x11));
    }

    Client open_window(std::vector<std::string> args) {
        Client client = open_client(std::move(args));
        // A lease is taken on the window next, so it has to be listed first. EXPECT is used
        // because gtest's ASSERT macros cannot stand in a function that returns a value.
        EXPECT_TRUE(wait_listed(client.target_id()));
        return client;
    }

    // The session is fixed to "S", so the lease passed in must have been taken for "S" as well.
    quorix::testing::HttpReply act(const std::string &lease_id, const json &action) {
        return post("/v1/act", {{"sessionId", "S"}, {"leaseId", lease_id}, {"action", action}});
    }
};

TEST_F(X11ActTest, ClicksArriveAtTheirPointWithTheirButton) {
    Client client = open_window({"--width", "200", "--height", "150", "--title", "Clicks"});
    const std::string id = lease("S", client.target_id());
    struct Case {
        json action;
        std::string event;
    };
    // Fractions are cut off, not rounded: 10.7 arrives as 10. A null button means left, as a
    // missing one does. 199, 149 is the last pixel of the 200 by 150 window, and X numbers the
    // right button 3.
    const Case cases[] = {
        {{{"kind", "click"}, {"x", 10}, {"y", 20}}, "button 10 20 1"},
        {{{"kind", "click"}, {"x", 10.7}, {"y", 20.2}, {"button", nullptr}}, "button 10 20 1"},
        {{{"kind", "click"}, {"x", 199}, {"y", 149}, {"button", "right"}}, "button 199 149 3"},
        {{{"kind", "click"}, {"x", 0}, {"y", 0}, {"button", "left"}}, "button 0 0 1"},
    };
    for (const auto &c : cases) {
        auto reply = act(id, c.action);
        ASSERT_EQ(reply.status, 200u) << c.action.dump() << ": " << reply.body();
        EXPECT_EQ(json_of(reply)["target"]["targetId"], client.target_id());
        EXPECT_EQ(json_of(reply)["mediaType"], "image/png");
        EXPECT_EQ(next_event(client), c.event) << c.action.dump();
    }
    // Outside the window: refused, and nothing arrives before the next click.
    for (const json &x : {json(200), json(-1)}) {
        // Columns run from 0 to 199, so 200 and -1 are the nearest ones outside.
        auto reply = act(id, {{"kind", "click"}, {"x", x}, {"y", 5}});
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(error_of(reply), "click coordinates must stay inside the selected window");
    }
    // Reports are read in order, so a click that had slipped through above would turn up here in
    // place of this one.
    ASSERT_EQ(act(id, {{"kind", "click"}, {"x", 3}, {"y", 4}}).status, 200u);
    EXPECT_EQ(next_event(client), "button 3 4 1");
}

TEST_F(X11ActTest, TypedTextArrivesExactlyAndTheKeymapIsPutBack) {
    Client client = open_window({"--title", "Typing"});
    const std::string id = lease("S", client.target_id());
    std::string long_text;
    while (long_text.size() < 2000) long_text += "Quick brown fox, JUMPS over 13 lazy dogs! ~";
    // Exactly 2000 characters, the longest text accepted; it is plain ASCII, so bytes and
    // characters agree. One more makes the first refused text below.
    long_text.resize(2000);
    // More different characters outside the keymap than the spare key codes can hold at once.
    std::string many_letters;
    // The second letter of each pair comes from the next 32 code points, up to U+046F, so none
    // repeats. All lie within the two-byte range of utf8().
    for (char32_t c = 0x430; c < 0x430 + 32; ++c) many_letters += utf8(c) + utf8(c + 0x20) + "-";  // 64 Cyrillic
    // Taken before anything is typed and compared after each text, so a binding left behind by one
    // text is noticed before the next is sent.
    const auto keymap_before = keymap();
    for (const std::string &text : std::vector<std::string>{"a\tb\nc", "\xc3\xa9\xe2\x82\xac\xe6\x97\xa5\xe6\x9c\xac",
                                                            many_letters, long_text}) {
        auto reply = act(id, {{"kind", "type"}, {"text", text}});
        ASSERT_EQ(reply.status, 200u) << reply.body();
        EXPECT_EQ(typed(client, characters(text)), text);
        EXPECT_EQ(keymap(), keymap_before);
    }
    // Refused texts send nothing: the next key is the next text's.
    for (const std::string &text : std::vector<std::string>{long_text + "x", "", "\r", "a\xc2\x85"}) {
        // The cases are 2001 characters, no text at all, a lone carriage return, and a letter
        // followed by the control character U+0085, which takes two bytes in UTF-8.
        auto reply = act(id, {{"kind", "type"}, {"text", text}});
        EXPECT_EQ(reply.status, 400u) << text.size();
        EXPECT_EQ(error_of(reply), "typed text must contain 1-2000 non-control characters");
    }
    ASSERT_EQ(act(id, {{"kind", "type"}, {"text", "z"}}).status, 200u);
    EXPECT_EQ(typed(client, 1), "z");
}

TEST_F(X11ActTest, NamedKeysArriveAndADialogClosedByEscapeAnswersItIsGone) {
    // Escape closes this window, so it has to be the last key sent to it.
    Client dialog = open_window({"--title", "Dialog", "--close-on-escape"});
    std::string id = lease("S", dialog.target_id());
    ASSERT_EQ(act(id, {{"kind", "key"}, {"key", "tab"}}).status, 200u);
    EXPECT_EQ(next_event(dialog), "key \t");
    ASSERT_EQ(act(id, {{"kind", "key"}, {"key", "return"}}).status, 200u);
    EXPECT_EQ(next_event(dialog), "key \r");

    RouteOptions routes;
    routes.pauses.before_observation = 3s;  // time for the dialog to close and the window manager to notice
    launch_with(std::move(routes));
    // Taken again, since the server was launched anew with the longer pause.
    id = lease("S", dialog.target_id());
    auto reply = act(id, {{"kind", "key"}, {"key", "escape"}});
    EXPECT_EQ(next_event(dialog), "key \x1b");
    // The key did arrive, but the answer needs a picture taken afterwards, and by then the window
    // is gone. A 409 therefore does not mean that nothing was sent.
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(error_of(reply), kGone);
}

TEST_F(X11ActTest, TheWindowIsTakenWhereItIsNow) {
    Client client = open_window({"--width", "200", "--height", "150", "--title", "Moving"});
    const std::string id = lease("S", client.target_id());
    const auto before = quorix::testing::xwininfo_geometry(client.id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(client.process->send_line("geometry 600 400 200 150"));
    // Reading this line also removes it from the queue, so the next event read is the click.
    ASSERT_TRUE(client.process->read_line(20s));  // "configured"
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const auto now = quorix::testing::xwininfo_geometry(client.id);
        // The position is compared with the old one, not with 600, 400, because a window manager's
        // frame may shift the window. A failed xwininfo counts as not moved yet. Running out of
        // time only ends the loop; the click below is the check.
        if ((now && (now->x != before->x || now->y != before->y)) || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    // The lease dates from before the move. Click coordinates count from the window's corner, so
    // 10, 20 must reach the same point inside it at the new place.
    ASSERT_EQ(act(id, {{"kind", "click"}, {"x", 10}, {"y", 20}}).status, 200u);
    EXPECT_EQ(next_event(client), "button 10 20 1");

    // Closed: a click outside it is answered with the window's text, not the click's.
    quorix::testing::close_client(client);
    // Waits for the window to leave the list, so the click below meets a closed window and not one
    // that is still closing.
    ASSERT_FALSE(wait_listed(client.target_id(), false));
    auto reply = act(id, {{"kind", "click"}, {"x", 5000}, {"y", 20}});
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(error_of(reply), kGone);
}

TEST_F(X11ActTest, AFailedPictureAfterADeliveredClickIsTheAnswer) {
    TempDir scripts;
    const auto failing = scripts / "capture";
    quorix::testing::write_bytes(failing, "#!/bin/sh\nexit 1\n");
    // The script needs the execute permission to run and fail by its own exit status.
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    RouteOptions routes;
    routes.capture_program = failing;
    launch_with(std::move(routes));
    Client client = open_window({"--title", "Unseen"});
    const std::string id = lease("S", client.target_id());
    auto reply = act(id, {{"kind", "click"}, {"x", 5}, {"y", 6}});
    // The click is delivered before the picture is tried, as the last line of this test confirms.
    // A client that repeats the action after this 503 would click twice.
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(error_of(reply), kScreenRecording);
    EXPECT_EQ(next_event(client), "button 5 6 1");
}

TEST_F(X11ActTest, ApplicationsLaunchByDesktopFileIdWithoutALease) {
    // A private XDG_DATA_HOME with one application: the test window, under a title of this run.
    TempDir data;
    // gtk-launch finds an application by its desktop file's name in the applications directory
    // under XDG_DATA_HOME.
    std::filesystem::create_directories(data / "applications");
    // The process id sets this run's window apart from others in the target list.
    const std::string title = "Launched " + std::to_string(::getpid());
    quorix::testing::write_bytes(data / "applications" / "ai.quorix.LaunchTest.desktop",
                                 "[Desktop Entry]\nType=Application\nName=Launch test\nExec=" +
                                     (std::filesystem::path(QUORIX_BIN_DIR) / "quorix-x11-test-window").string() +
                                     " --stay --title \"" + title + "\"\n");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);

    auto launch_app = [&](const std::string &bundle) {
        return post("/v1/launch", {{"sessionId", "no lease"}, {"bundleId", bundle}});
    };
    for (const std::string &bundle :
         std::vector<std::string>{"ab", "a_b", "a b", "-x.y", std::string(201, 'a'), "caf\xc3\xa9.app"}) {
        // These ids are malformed and get 400. The well-formed but unknown id further down gets
        // 409, so the two kinds of refusal stay distinct.
        auto reply = launch_app(bundle);
        EXPECT_EQ(reply.status, 400u) << bundle;
        EXPECT_EQ(error_of(reply), "bundleId is invalid") << bundle;
    }
    // The bundle id is a valid one here, which leaves the blank session as the reason for the
    // refusal.
    EXPECT_EQ(error_of(post("/v1/launch", {{"sessionId", " "}, {"bundleId", "ai.quorix.LaunchTest"}})),
              "sessionId must contain 1-256 printable characters");
    auto reply = launch_app("ai.quorix.NotInstalled");
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(error_of(reply), "macOS could not launch that application");

    reply = launch_app("ai.quorix.LaunchTest");
    EXPECT_EQ(reply.status, 200u) << reply.body();
    EXPECT_EQ(reply.body(), R"({"ok":true})");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    // The launch is answered without word of a window, so the target list is polled until the
    // title appears or 20 seconds have passed.
    std::optional<json> launched;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!launched && std::chrono::steady_clock::now() < deadline) {
        for (const auto &target : targets())
            if (target["title"] == title) launched = target;
        if (!launched) std::this_thread::sleep_for(20ms);
    }
    // Stops the test before the empty optional is read below. The process id in the listing is
    // then used to end the application, which was started with --stay.
    ASSERT_TRUE(launched) << "the launched window never appeared";
    ::kill((*launched)["processId"].get<pid_t>(), SIGTERM);

    RouteOptions routes;
    // Nothing exists at this path, so starting the launcher itself fails and the system's error
    // text becomes part of the answer. The desktop file is still in place, so only the launcher
    // differs from the successful launch above.
    routes.launcher = (data / "no-launcher").string();
    launch_with(std::move(routes));
    reply = launch_app("ai.quorix.LaunchTest");
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(error_of(reply), "could not launch application: No such file or directory");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
