/*
 * Observes and drives the X display as an ordinary client, over one Xlib connection that all
 * functions share. Window lists, titles and frame sizes are read from properties, requests to the
 * window manager go out as client messages to the root window, and keys are injected through
 * XTest. Requests are flushed but not awaited, so their effect has to be polled for, as activate
 * does. Apart from x_display itself, the functions need a display that could be opened.
 */
#include "shell_support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <iterator>
#include <thread>

namespace quorix::shell::testing {

namespace {

// False makes the server create an unknown name, so the lookup works even if no client has used it
// before.
Atom atom(const char *name) { return XInternAtom(x_display(), name, False); }

// Windows of other clients may go away between listing and reading them: the errors of reading a window that
// is gone are ignored while one of these lives, and the handler that was in place (GDK's, in a test with a
// shell) is put back afterwards.
class IgnoringErrors {
public:
    IgnoringErrors() {
        // Errors of earlier requests arrive here, while the previous handler is still in place,
        // and are not swallowed.
        XSync(x_display(), False);
        previous_ = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~IgnoringErrors() {
        // X errors arrive asynchronously: without this round trip, one caused by the last read
        // could reach the restored handler, and Xlib's default handler ends the process.
        XSync(x_display(), False);
        XSetErrorHandler(previous_);
    }
    IgnoringErrors(const IgnoringErrors &) = delete;
    IgnoringErrors &operator=(const IgnoringErrors &) = delete;

private:
    XErrorHandler previous_ = nullptr;
};

// The items of a property of 32-bit format (returned as longs by Xlib).
std::vector<unsigned long> property_items(Window window, const char *name, Atom type) {
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so at most 4096 items are read. A missing property or one of
    // another type leaves the list empty.
    if (XGetWindowProperty(x_display(), window, atom(name), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 as an array of longs, which are 8 bytes each on 64-bit Linux,
        // so reading it as 32-bit integers would give wrong items.
        auto *values = reinterpret_cast<unsigned long *>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

std::string text_property(Window window, const char *name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string text;
    // Here the 4096 units are 16384 bytes; a longer text is cut there, possibly inside a UTF-8
    // character.
    if (XGetWindowProperty(x_display(), window, atom(name), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char *>(data), count);
    if (data) XFree(data);
    return text;
}

// Takes at most five values, the size of data.l; those not given stay zero.
void send_to_root(Window window, const char *message, std::initializer_list<long> data) {
    Display *display = x_display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) event.xclient.data.l[i++] = value;
    // The message names the target window but goes to the root, where these masks deliver it to
    // the window manager.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

}  // namespace

Display *x_display() {
    // Opened once and never closed. A failed attempt is remembered too: later calls answer nullptr
    // without trying again.
    static Display *display = XOpenDisplay(nullptr);
    return display;
}

Window active_window() {
    std::vector<unsigned long> items = property_items(DefaultRootWindow(x_display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return items.empty() ? 0 : items.front();
}

void press(std::initializer_list<KeySym> keys) {
    Display *display = x_display();
    // A keysym is mapped to its physical key only, so a shifted symbol needs the Shift key listed
    // before it. Control, Shift, T goes down in that order and comes up as T, Shift, Control.
    for (KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
    XFlush(display);
}

std::vector<ClientWindow> client_windows() {
    IgnoringErrors ignoring;
    std::vector<ClientWindow> windows;
    for (unsigned long id : property_items(DefaultRootWindow(x_display()), "_NET_CLIENT_LIST", XA_WINDOW)) {
        ClientWindow window;
        window.id = id;
        // A window that vanished after the list was read still gets an entry, with pid 0 and an
        // empty title.
        std::vector<unsigned long> pid = property_items(id, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.empty()) window.pid = static_cast<pid_t>(pid.front());
        window.title = text_property(id, "_NET_WM_NAME", atom("UTF8_STRING"));
        if (window.title.empty()) window.title = text_property(id, "WM_NAME", XA_STRING);
        windows.push_back(std::move(window));
    }
    return windows;
}

std::vector<Window> windows_of(pid_t pid, const std::string &title) {
    std::vector<Window> found;
    for (const ClientWindow &window : client_windows())
        if (window.pid == pid && window.title == title) found.push_back(window.id);
    return found;
}

Rectangle client_area(Window window) {
    IgnoringErrors ignoring;
    Display *display = x_display();
    XWindowAttributes attributes{};
    Rectangle area;
    // A window that is gone gives the all-zero rectangle.
    if (!XGetWindowAttributes(display, window, &attributes)) return area;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which is usually the window
    // manager's frame, so the window's origin is translated to the root instead.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child);
    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}

Rectangle frame_area(Window window) {
    Rectangle area = client_area(window);
    IgnoringErrors ignoring;
    std::vector<unsigned long> extents = property_items(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // For example, a client area at 100,130 of 800x600 with extents 1, 1, 30, 1 becomes 99,100 of
    // 802x631. Without the property the client area is answered unchanged.
    if (extents.size() == 4) {  // left, right, top, bottom
        area.x -= static_cast<int>(extents[0]);
        area.y -= static_cast<int>(extents[2]);
        area.width += static_cast<int>(extents[0] + extents[1]);
        area.height += static_cast<int>(extents[2] + extents[3]);
    }
    return area;
}

Rectangle screen_area() {
    Display *display = x_display();
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

std::optional<Rectangle> minimum_size(Window window) {
    IgnoringErrors ignoring;
    XSizeHints hints{};
    long supplied = 0;
    // min_width and min_height mean something only when the PMinSize flag is set.
    if (!XGetWMNormalHints(x_display(), window, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
    return Rectangle{0, 0, hints.min_width, hints.min_height};
}

// The 2 is EWMH's source indication for a pager. It comes first here but after the timestamp in
// the close message.
void request_activation(Window window) { send_to_root(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }

void request_close(Window window) { send_to_root(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2}); }

namespace {

// Polls `condition` until it holds; its last answer at the limit.
template <class F>
bool within(std::chrono::milliseconds limit, F condition) {
    // Sleeps without turning the GTK loop, so a window of this process that needs the loop makes
    // no progress meanwhile. The condition is asked once more after the deadline, in case it came
    // true during the last sleep.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

Window wait_for_window(pid_t pid, const std::string &title, std::chrono::milliseconds limit) {
    Window found = 0;
    within(limit, [&] {
        std::vector<Window> windows = windows_of(pid, title);
        // Two matches count as none, so the wait goes on until a single one is left.
        found = windows.size() == 1 ? windows.front() : 0;
        return found != 0;
    });
    return found;
}

bool activate(Window window, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        request_activation(window);
        // Each round waits up to 500 ms, so the limit can be overrun: with 1200 ms, requests go
        // out at about 0, 500 and 1000 ms and failure is answered near 1500. A zero limit sends no
        // request and answers false.
        if (within(std::chrono::milliseconds(500), [&] { return active_window() == window; })) return true;
    }
    return false;
}

PlainWindow::PlainWindow(const std::string &title) {
    Display *display = x_display();
    id_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 800, 0, 0, 0);
    // Sets WM_NAME but not _NET_WM_NAME, so client_windows finds this title through its fallback.
    XStoreName(display, id_, title.c_str());
    // A long, as Xlib expects for format 32. The property is set before mapping, so the window can
    // be found by pid as soon as it is listed.
    long pid = getpid();
    XChangeProperty(display, id_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    XMapRaised(display, id_);
    XFlush(display);
}

PlainWindow::~PlainWindow() {
    XDestroyWindow(x_display(), id_);
    XFlush(x_display());
}

}  // namespace quorix::shell::testing
