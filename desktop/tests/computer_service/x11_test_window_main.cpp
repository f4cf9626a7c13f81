// quorix-x11-test-window: opens one X11 window as another application would, prints its window id once the
// window manager has taken it, then reports what the window receives, one line each, until standard input
// ends:
//   button X Y N      a button press at (X, Y) in the window, button N
//   key HEX           the text of a key press (Xutf8LookupString), as hexadecimal bytes; presses without
//                     text (modifiers) are not reported
//   configured W H    the window has taken the size of a "geometry" command
// Commands on standard input: "geometry X Y W H" asks for a new position and size.
//
//   quorix-x11-test-window [--width N] [--height N] [--title TEXT | --no-title] [--class NAME | --no-class]
//                          [--type normal|dock|desktop] [--opacity 0..1] [--iconic] [--quarters] [--text]
//                          [--close-on-escape] [--stay] [--no-window-manager]
//
// --close-on-escape: the window closes and the program ends at the first Escape press, like a dialog.
// --stay: standard input is not read (a program started by a launcher has none); it runs until killed or
// until its display ends.
// --no-window-manager: for a display without one; the window is reported once it is mapped.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "test_window.h"

namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0f];
    }
    return out;
}

struct Reporter {
    Display *display;
    Window window;
    XIC input_context = nullptr;
    bool close_on_escape = false;
    std::optional<std::pair<int, int>> awaited_size;

    // False when the program should end.
    bool on_event(XEvent &event) {
        if (XFilterEvent(&event, None)) return true;
        switch (event.type) {
            case ButtonPress:
                std::cout << "button " << event.xbutton.x << " " << event.xbutton.y << " " << event.xbutton.button
                          << std::endl;
                break;
            case KeyPress: {
                char text[64];
                KeySym keysym = NoSymbol;
                Status status = 0;
                int length = 0;
                if (input_context) {
                    length = Xutf8LookupString(input_context, &event.xkey, text, sizeof text, &keysym, &status);
                    if (status != XLookupChars && status != XLookupBoth) length = 0;
                } else {
                    length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                }
                if (length > 0) std::cout << "key " << hex(std::string_view(text, static_cast<std::size_t>(length))) << std::endl;
                if (close_on_escape && keysym == XK_Escape) return false;
                break;
            }
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == window && awaited_size &&
                    *awaited_size == std::pair{event.xconfigure.width, event.xconfigure.height}) {
                    std::cout << "configured " << event.xconfigure.width << " " << event.xconfigure.height << std::endl;
                    awaited_size.reset();
                }
                break;
            default:
                break;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char **argv) {
    quorix::testing::TestWindowSpec spec;
    bool stay = false;
    bool close_on_escape = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "quorix-x11-test-window: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--width") spec.width = std::stoi(value());
        else if (arg == "--height") spec.height = std::stoi(value());
        else if (arg == "--title") spec.title = value();
        else if (arg == "--no-title") spec.title.reset();
        else if (arg == "--class") spec.window_class = value();
        else if (arg == "--no-class") spec.window_class.reset();
        else if (arg == "--type") spec.type = value();
        else if (arg == "--opacity") spec.opacity = std::stod(value());
        else if (arg == "--iconic") spec.iconic = true;
        else if (arg == "--quarters") spec.quarters = true;
        else if (arg == "--text") spec.text = true;
        else if (arg == "--close-on-escape") close_on_escape = true;
        else if (arg == "--stay") stay = true;
        else if (arg == "--no-window-manager") spec.window_manager = false;
        else {
            std::cerr << "quorix-x11-test-window: unknown argument " << arg << "\n";
            return 2;
        }
    }
    // Key text is looked up as UTF-8 whatever the environment's locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("@im=none");

    std::string error;
    auto window = quorix::testing::TestWindow::open(spec, error);
    if (!window) {
        std::cerr << "quorix-x11-test-window: " << error << "\n";
        return 1;
    }
    Display *display = window->display();
    XSelectInput(display, window->id(), StructureNotifyMask | PropertyChangeMask | ButtonPressMask | KeyPressMask);
    Reporter reporter{display, window->id(), nullptr, close_on_escape, std::nullopt};
    if (XIM method = XOpenIM(display, nullptr, nullptr, nullptr)) {
        reporter.input_context = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                           window->id(), XNFocusWindow, window->id(), nullptr);
    }
    XFlush(display);
    std::cout << window->id() << std::endl;

    std::string input;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (!reporter.on_event(event)) {
                window.reset();
                return 0;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, stay ? 1 : 2, -1);
        if (fds[0].revents & (POLLHUP | POLLERR)) return 1;  // the display went away
        if (stay || !(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) break;
        input.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
            std::istringstream command(input.substr(0, end));
            std::string verb;
            int x = 0, y = 0, w = 0, h = 0;
            if (command >> verb >> x >> y >> w >> h && verb == "geometry") {
                reporter.awaited_size = std::pair{w, h};
                window->set_geometry(x, y, w, h);
            }
        }
    }
    return 0;
}
