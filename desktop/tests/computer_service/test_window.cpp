/*
 * Opens an X window on a connection of its own, gives it the properties a TestWindowSpec asks for,
 * maps it and waits until it is ready. The properties are set before the first map request, so a
 * window manager finds them complete when it takes the window. The object is made as soon as the
 * window exists, so a later early return destroys the window and closes the connection through the
 * destructor. Creation and resizing share one layout routine for the coloured quarters. Reading
 * geometry back stands apart: it runs xwininfo and parses its output.
 */
#include "test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace quorix::testing {

namespace {

void fix_size(Display *display, Window window, int width, int height) {
    // Fixed size hints keep the window manager from resizing the window.
    XSizeHints *size = XAllocSizeHints();
    // The flags say which fields count. Equal minimum and maximum then leave exactly one permitted
    // size.
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XSetWMNormalHints(display, window, size);
    XFree(size);
}

// Xlib takes format 32 data as an array of long, even where long has 64 bits, so the value must be
// an unsigned long; a 32-bit variable would be read past its end.
void set_cardinal(Display *display, Window window, const char *name, unsigned long value) {
    XChangeProperty(display, window, XInternAtom(display, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&value), 1);
}

// A window manager sets WM_STATE on a window it has taken. The query succeeds for an absent
// property too and then leaves the type at None, so both the result and the type are checked.
bool has_wm_state(Display *display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    const bool present = XGetWindowProperty(display, window, wm_state, 0, 2, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data) == Success &&
                         type != None;
    if (data) XFree(data);
    return present;
}

}  // namespace

std::unique_ptr<TestWindow> TestWindow::open(const TestWindowSpec &spec, std::string &error) {
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the display";
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, static_cast<unsigned>(spec.width),
                                        static_cast<unsigned>(spec.height), 0, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
    // The constructor is private, out of reach of std::make_unique, hence the plain new.
    std::unique_ptr<TestWindow> made(new TestWindow(display, window));
    // Selected before the map request so that MapNotify cannot be missed. PropertyChangeMask lets
    // a new WM_STATE wake the poll below.
    XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);

    fix_size(display, window, spec.width, spec.height);
    if (spec.text) {
        const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
        // A background pixmap must have the window's depth. Its contents start undefined, so it is
        // filled with white before the text is drawn.
        Pixmap page = XCreatePixmap(display, window, static_cast<unsigned>(spec.width),
                                    static_cast<unsigned>(spec.height), depth);
        GC gc = XCreateGC(display, page, 0, nullptr);
        XSetForeground(display, gc, WhitePixel(display, screen));
        XFillRectangle(display, page, gc, 0, 0, static_cast<unsigned>(spec.width), static_cast<unsigned>(spec.height));
        XSetForeground(display, gc, BlackPixel(display, screen));
        static constexpr std::string_view kLine =
            "The computer-use service captures a leased window, encodes it as PNG and sends it in Base64. 0123456789";
        for (int y = 14, n = 0; y < spec.height; y += 15, ++n) {
            const auto shift = static_cast<std::size_t>(n * 7) % kLine.size();
            const std::string line = std::string(kLine.substr(shift)) + " " + std::string(kLine.substr(0, shift));
            XDrawString(display, page, gc, 8 + (n % 5) * 6, y, line.c_str(), static_cast<int>(line.size()));
        }
        XSetWindowBackgroundPixmap(display, window, page);
        XFreeGC(display, gc);
        // This gives up only the client's name for the pixmap; the server keeps the picture as
        // long as the window uses it.
        XFreePixmap(display, page);
        XClearWindow(display, window);
    }
    if (spec.quarters) {
        const Colormap colours = DefaultColormap(display, screen);
        for (int i = 0; i < 4; ++i) {
            XColor colour{};
            // X colours have 16 bits a channel. Multiplying by 257 repeats the byte, so 0xd0
            // becomes 0xd0d0 and 0xff reaches the full 0xffff.
            colour.red = static_cast<unsigned short>(((kQuarterColours[i] >> 16) & 0xff) * 257);
            colour.green = static_cast<unsigned short>(((kQuarterColours[i] >> 8) & 0xff) * 257);
            colour.blue = static_cast<unsigned short>((kQuarterColours[i] & 0xff) * 257);
            colour.flags = DoRed | DoGreen | DoBlue;
            XAllocColor(display, colours, &colour);
            // X refuses a window of zero size, so the children start at 1 by 1 until
            // place_quarters lays them out.
            made->quarters_[i] = XCreateSimpleWindow(display, window, 0, 0, 1, 1, 0, colour.pixel, colour.pixel);
        }
        made->place_quarters(spec.width, spec.height);
        XMapSubwindows(display, window);
    }

    if (spec.title) {
        XStoreName(display, window, spec.title->c_str());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(spec.title->data()),
                        static_cast<int>(spec.title->size()));
    }
    if (spec.window_class) {
        // XClassHint has non-const fields, but XSetClassHint only reads them.
        XClassHint hint{const_cast<char *>("quorix-test"), const_cast<char *>(spec.window_class->c_str())};
        XSetClassHint(display, window, &hint);
    }
    if (spec.type != "normal") {
        const std::string name = spec.type == "dock" ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_DESKTOP";
        Atom type = XInternAtom(display, name.c_str(), False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(&type), 1);
    }
    // Scales 0 to 1 onto the full 32-bit range: 1.0 gives 0xffffffff, and 0.5 rounds to
    // 0x80000000.
    if (spec.opacity)
        set_cardinal(display, window, "_NET_WM_WINDOW_OPACITY",
                     static_cast<unsigned long>(std::lround(*spec.opacity * 4294967295.0)));
    set_cardinal(display, window, "_NET_WM_PID", static_cast<unsigned long>(::getpid()));
    // The window manager reads the initial state when it handles the map request, so this must
    // come before XMapWindow.
    if (spec.iconic) {
        XWMHints *hints = XAllocWMHints();
        hints->flags = StateHint;
        hints->initial_state = IconicState;
        XSetWMHints(display, window, hints);
        XFree(hints);
    }
    XMapWindow(display, window);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + spec.wait_limit;
    // Right after it has announced itself, openbox now and then drops a map request (seen about once in
    // twenty fresh displays): ask again until it takes the window.
    auto next_request = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // A window that starts iconic may get no MapNotify, and without a window manager nobody sets
    // WM_STATE, so the condition that does not apply counts as met from the start.
    bool mapped = spec.iconic;
    bool managed = !spec.window_manager;
    while (!(mapped && managed)) {
        if (!managed && std::chrono::steady_clock::now() >= next_request) {
            XMapWindow(display, window);
            XFlush(display);
            next_request += std::chrono::milliseconds(500);
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.window == window) mapped = true;
        }
        managed = managed || has_wm_state(display, window);
        if (mapped && managed) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = std::string("the window manager did not take the window in time (mapped: ") +
                    (mapped ? "yes" : "no") + ", WM_STATE: " + (managed ? "yes" : "no") + ")";
            return nullptr;
        }
        // The property query reads the same socket and may move events into Xlib's queue, where
        // poll cannot see them. The 50 ms cap bounds that delay and keeps the repeated map request
        // on time.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
    return made;
}

// The order is that of kQuarterColours. The right and bottom quarters take the odd pixel: at width
// 201 the left column is 100 wide and the right one 101. Both sizes must be at least 2, or a child
// would get size zero.
void TestWindow::place_quarters(int width, int height) {
    if (!quarters_[0]) return;
    const int half_w = width / 2;
    const int half_h = height / 2;
    const int xs[4] = {0, half_w, 0, half_w};
    const int ys[4] = {0, 0, half_h, half_h};
    const int ws[4] = {half_w, width - half_w, half_w, width - half_w};
    const int hs[4] = {half_h, half_h, height - half_h, height - half_h};
    for (int i = 0; i < 4; ++i)
        XMoveResizeWindow(display_, quarters_[i], xs[i], ys[i], static_cast<unsigned>(ws[i]), static_cast<unsigned>(hs[i]));
}

void TestWindow::set_geometry(int x, int y, int width, int height) {
    fix_size(display_, window_, width, height);
    // This is only a request, and the flush does not wait for it to take effect; a caller that
    // needs the new place must watch for it.
    XMoveResizeWindow(display_, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    place_quarters(width, height);
    XFlush(display_);
}

TestWindow::~TestWindow() {
    // Destroying the window destroys its quarter children too.
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

std::optional<WindowGeometry> xwininfo_geometry(unsigned long window) {
    const std::string command = "xwininfo -id " + std::to_string(window) + " 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // A non-zero status, as for a window that no longer exists, gives no geometry.
    if (::pclose(pipe) != 0) return std::nullopt;
    WindowGeometry geometry;
    int found = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto read = [&](const char *label, int &out) {
            if (const auto at = line.find(label); at != std::string::npos) {
                // std::stoi skips the blanks after the label and stops at the first character that
                // is no digit. Matching is case-sensitive, so "Border width:" does not count as
                // "Width:".
                out = std::stoi(line.substr(at + std::char_traits<char>::length(label)));
                ++found;
            }
        };
        read("Absolute upper-left X:", geometry.x);
        read("Absolute upper-left Y:", geometry.y);
        read("Width:", geometry.width);
        read("Height:", geometry.height);
    }
    // Each of the four labels must have been found once, or a field could still hold its default
    // 0.
    if (found != 4) return std::nullopt;
    return geometry;
}

}  // namespace quorix::testing
