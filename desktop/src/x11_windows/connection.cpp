#include "x11_windows/connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <utility>
#include <unordered_map>

namespace quorix::x11 {

// The registry of our connections and the handlers that were installed before ours.
struct ErrorTrap {
    static std::mutex mutex;
    static std::unordered_map<Display *, Connection *> connections;
    static XErrorHandler previous;
    static XIOErrorHandler previous_io;

    static int on_error(Display *display, XErrorEvent *event) {
        XErrorHandler chained = nullptr;
        {
            std::lock_guard lock(mutex);
            if (auto it = connections.find(display); it != connections.end()) {
                it->second->last_error_ = event->error_code;
                return 0;
            }
            chained = previous;
        }
        return chained ? chained(display, event) : 0;
    }

    static int on_io_error(Display *display) {
        XIOErrorHandler chained = nullptr;
        {
            std::lock_guard lock(mutex);
            if (auto it = connections.find(display); it != connections.end()) {
                it->second->lost_ = true;
                return 0;
            }
            chained = previous_io;
        }
        return chained ? chained(display) : 0;
    }

    // Returning keeps the process alive; Xlib then fails every later request on the connection.
    static void on_io_exit(Display *, void *) {}

    // Called with the mutex held. Installs our handlers again if someone replaced them (a toolkit restores
    // the handler it found when it leaves its own error trap).
    static void install() {
        if (XErrorHandler before = XSetErrorHandler(on_error); before != on_error) previous = before;
        if (XIOErrorHandler before = XSetIOErrorHandler(on_io_error); before != on_io_error) previous_io = before;
    }
};

std::mutex ErrorTrap::mutex;
std::unordered_map<Display *, Connection *> ErrorTrap::connections;
XErrorHandler ErrorTrap::previous = nullptr;
XIOErrorHandler ErrorTrap::previous_io = nullptr;

namespace {

// libXRes and libXtst make their process-wide extension records on the first call for any display, without a
// lock: two connections making that first call at once on two threads both make one, and closing them later
// frees one record twice. Making the first calls once, before any connection is handed out, leaves later
// threads only the paths that Xlib's global lock guards.
void prepare_extensions(Display *display) {
    static std::once_flag once;
    std::call_once(once, [display] {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        XResQueryExtension(display, &event_base, &error_base);
        XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    });
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::optional<std::string> &display_name) {
    Display *display = XOpenDisplay(display_name ? display_name->c_str() : nullptr);
    if (!display) return nullptr;
    std::unique_ptr<Connection> connection(new Connection(display));
    XSetIOErrorExitHandler(display, ErrorTrap::on_io_exit, nullptr);
    {
        std::lock_guard lock(ErrorTrap::mutex);
        ErrorTrap::install();
        ErrorTrap::connections[display] = connection.get();
    }
    prepare_extensions(display);  // after the registration: its errors are this connection's
    return connection;
}

Connection::~Connection() {
    // Closing flushes what is still queued, so errors may still arrive: stay registered until it is done. The
    // address may be reused by another thread's new connection at once; its entry is then not ours to remove.
    XCloseDisplay(display_);
    std::lock_guard lock(ErrorTrap::mutex);
    if (auto it = ErrorTrap::connections.find(display_); it != ErrorTrap::connections.end() && it->second == this)
        ErrorTrap::connections.erase(it);
}

int Connection::take_error() {
    std::lock_guard lock(ErrorTrap::mutex);
    return std::exchange(last_error_, 0);
}

bool Connection::lost() const {
    std::lock_guard lock(ErrorTrap::mutex);
    return lost_;
}

}  // namespace quorix::x11
