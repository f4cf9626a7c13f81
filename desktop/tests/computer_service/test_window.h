// A plain X11 window with the properties the computer-use service reads, for tests and benchmarks: size,
// title (or none), WM_CLASS (or none), window type, opacity, iconic start, _NET_WM_PID; optionally painted
// in four coloured quarters or with lines of text.
//
// open() returns once the window manager has taken the window (WM_STATE is set; on a display without one,
// not waited for) and, unless it starts iconic, the window is mapped; the window goes with the object. The quarters are child windows whose
// background the X server paints itself, and the text is the window's background pixmap, so the picture
// needs no event loop of the client.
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
    bool window_manager = true;  // wait for the window manager to take the window; false: only until mapped
    bool quarters = false;  // paint the four quarters in kQuarterColours
    bool text = false;      // paint lines of text on white, like a document
    // openbox works through every keymap change of a typing test (several milliseconds each, far more on a
    // loaded machine) before it takes a new window: give it time.
    std::chrono::milliseconds wait_limit{30000};
};

// 0xRRGGBB of the top-left, top-right, bottom-left and bottom-right quarters.
inline constexpr unsigned long kQuarterColours[4] = {0xd02020, 0x20a040, 0x2040d0, 0xe0c020};

class TestWindow {
public:
    // The window, or an error text when the display cannot be reached or the window was not taken in time.
    static std::unique_ptr<TestWindow> open(const TestWindowSpec &spec, std::string &error);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    unsigned long id() const { return window_; }
    _XDisplay *display() const { return display_; }

    // Asks for a new position and size (the size hints follow, so the window manager lets it change); the
    // quarters are laid out again.
    void set_geometry(int x, int y, int width, int height);

private:
    TestWindow(_XDisplay *display, unsigned long window) : display_(display), window_(window) {}
    void place_quarters(int width, int height);

    _XDisplay *display_;
    unsigned long window_;
    unsigned long quarters_[4] = {};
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
