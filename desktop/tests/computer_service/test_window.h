// A plain X11 window with the properties the computer-use service reads, for tests and benchmarks: size,
// title (or none), WM_CLASS (or none), window type, opacity, iconic start, _NET_WM_PID.
//
// open() returns once the window manager has taken the window (WM_STATE is set) and, unless it starts
// iconic, the window is mapped; the window goes with the object.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace quorix::testing {

struct TestWindowSpec {
    int width = 200;
    int height = 150;
    std::optional<std::string> title = "Test window";  // none: neither _NET_WM_NAME nor WM_NAME
    std::optional<std::string> window_class = "QuorixTest";  // none: no WM_CLASS
    std::string type = "normal";                          // "normal", "dock" or "desktop"
    std::optional<double> opacity;                        // 0 to 1; none: no _NET_WM_WINDOW_OPACITY
    bool iconic = false;
    std::chrono::milliseconds wait_limit{10000};
};

class TestWindow {
public:
    // The window, or an error text when the display cannot be reached or the window was not taken in time.
    static std::unique_ptr<TestWindow> open(const TestWindowSpec &spec, std::string &error);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    unsigned long id() const { return window_; }

private:
    TestWindow(_XDisplay *display, unsigned long window) : display_(display), window_(window) {}
    _XDisplay *display_;
    unsigned long window_;
};

// Parses `xwininfo -id {window}`: the absolute upper-left corner and the size; none when it fails.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<WindowGeometry> xwininfo_geometry(unsigned long window);

}  // namespace quorix::testing
