// The test's own view of the X display, as a window manager's client sees it: the managed windows with
// their owners and titles, the active window, geometry, input through XTest, and the EWMH requests a pager
// makes (activate, close). Needs a window manager (WITH_DISPLAY_WM=1) for everything but input.
//
// Xlib's macros are kept out of the tests that include this: only its handle types are named here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef XID KeySym;

namespace quorix::shell::testing {

// The test's connection to DISPLAY, opened on first use; nullptr when there is no display.
Display *x_display();

// _NET_ACTIVE_WINDOW; 0 when none.
Window active_window();

// Presses the keys in order and releases them in reverse.
void press(std::initializer_list<KeySym> keys);

struct ClientWindow {
    Window id = 0;
    pid_t pid = 0;      // _NET_WM_PID; 0 when unset
    std::string title;  // _NET_WM_NAME, else WM_NAME
};

// The windows of _NET_CLIENT_LIST.
std::vector<ClientWindow> client_windows();
// Those of one process with this title.
std::vector<Window> windows_of(pid_t pid, const std::string &title);

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's own area (without the window manager's frame), in root coordinates.
Rectangle client_area(Window window);
// The area with the frame (_NET_FRAME_EXTENTS).
Rectangle frame_area(Window window);
// The screen's size.
Rectangle screen_area();
// The minimum size the window asks the window manager for (WM_NORMAL_HINTS); none when it asks for none.
std::optional<Rectangle> minimum_size(Window window);

// Asks the window manager to activate (raise and focus) or to close the window, as a pager does.
void request_activation(Window window);
void request_close(Window window);

// Waits until the window manager lists exactly one window of the process with this title and answers it; 0
// when it does not within `limit`.
Window wait_for_window(pid_t pid, const std::string &title, std::chrono::milliseconds limit);

// Asks the window manager to activate the window until it is the active one, asking again now and then (a
// request made before the window manager took the window in is dropped); false when it is not within `limit`.
bool activate(Window window, std::chrono::milliseconds limit);

// A plain top-level window of the test's own, mapped; destroyed with the object.
class PlainWindow {
public:
    explicit PlainWindow(const std::string &title);
    ~PlainWindow();
    PlainWindow(const PlainWindow &) = delete;
    PlainWindow &operator=(const PlainWindow &) = delete;
    Window id() const { return id_; }

private:
    Window id_ = 0;
};

}  // namespace quorix::shell::testing
