#include "x11_windows/input_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <cerrno>
#include <cmath>

#include "x11_windows/keyboard.h"
#include "x11_windows/window_reader.h"

namespace quorix::x11 {

namespace {

// What a pager says in the source field of its _NET_ACTIVE_WINDOW request.
constexpr long kSourcePager = 2;

// The first item of a 32-bit property of the root window; none when it is not set.
std::optional<unsigned long> root_item(Display *display, Atom name, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> item;
    if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1, False, type, &actual_type, &actual_format,
                           &count, &after, &data) == Success &&
        data && actual_format == 32 && count >= 1)
        item = reinterpret_cast<unsigned long *>(data)[0];
    if (data) XFree(data);
    return item;
}

}  // namespace

X11InputSession::X11InputSession(std::unique_ptr<Connection> connection, std::chrono::milliseconds keymap_settle)
    : connection_(std::move(connection)), keymap_settle_(keymap_settle) {}

bool X11InputSession::can_post_events() {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(connection_->display(), &event_base, &error_base, &major, &minor) && !connection_->lost();
}

bool X11InputSession::process_running(std::int32_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool X11InputSession::manager_activates() {
    if (manager_activates_) return *manager_activates_;
    Display *display = connection_->display();
    // A window manager that has gone leaves its _NET_SUPPORTED behind: its check window must still exist.
    connection_->take_error();
    XWindowAttributes check_window;
    const auto check = root_item(display, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
    const bool running = check && XGetWindowAttributes(display, *check, &check_window);
    connection_->take_error();
    if (!running) {
        manager_activates_ = false;
        return false;
    }
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &actual_type,
                           &actual_format, &count, &after, &data) == Success &&
        data && actual_format == 32) {
        const auto *atoms = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == active;
    }
    if (data) XFree(data);
    manager_activates_ = found;
    return found;
}

bool X11InputSession::activate(std::uint32_t window) {
    Display *display = connection_->display();
    connection_->take_error();
    if (manager_activates()) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = kSourcePager;
        request.xclient.data.l[1] = CurrentTime;
        if (!XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                        &request))
            return false;
    } else {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    return connection_->take_error() == 0 && !connection_->lost();
}

bool X11InputSession::is_active(std::uint32_t window) {
    Display *display = connection_->display();
    if (manager_activates()) {
        const auto active = root_item(display, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
        return active && *active == window;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
}

std::optional<computer::WindowRect> X11InputSession::window_frame(std::uint32_t window) {
    connection_->take_error();
    auto bounds = viewable_window_bounds(connection_->display(), window);
    connection_->take_error();
    return bounds;
}

int X11InputSession::raise(std::uint32_t window) {
    Display *display = connection_->display();
    connection_->take_error();
    XRaiseWindow(display, window);
    XSync(display, False);
    return connection_->take_error();
}

std::optional<computer::InputFailure> X11InputSession::click(double x, double y, computer::MouseButton button) {
    using computer::InputFailure;
    Display *display = connection_->display();
    if (connection_->lost()) return InputFailure::EventSource;
    const unsigned number = button == computer::MouseButton::Right ? Button3 : Button1;
    const int screen = DefaultScreen(display);
    if (!XTestFakeMotionEvent(display, screen, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                              CurrentTime))
        return InputFailure::PointerEvent;
    if (!XTestFakeButtonEvent(display, number, True, CurrentTime)) return InputFailure::MouseDown;
    if (!XTestFakeButtonEvent(display, number, False, CurrentTime)) return InputFailure::MouseUp;
    XSync(display, False);
    if (connection_->lost()) return InputFailure::MouseUp;
    return std::nullopt;
}

std::optional<computer::InputFailure> X11InputSession::press_key(computer::KeyName key) {
    return Keyboard(*connection_, keymap_settle_).press(key);
}

std::optional<computer::InputFailure> X11InputSession::type_text(std::string_view utf8) {
    return Keyboard(*connection_, keymap_settle_).type(utf8);
}

}  // namespace quorix::x11
