// The window server as the computer-use service sees it: a permission check, the list of on-screen
// windows of every application, each entry as the window server describes it, and sessions for input.
//
// The service decides which entries are targets (filters, names, order) from these raw entries alone, so a
// platform layer only reports what it read and tests can hand the service any list. Reads are blocking and
// run on the runtime's blocking pool; the permission check runs on the application's main thread, where a
// platform may show a prompt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorix::computer {

// A rectangle in the window server's global display coordinates (points).
struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One entry of the window list. Numbers the window server did not give are absent (number and owner pid
// then read as 0); texts it did not give are empty.
struct WindowEntry {
    std::uint32_t number = 0;                 // the window server's identifier of the window
    std::int32_t owner_pid = 0;               // process id of the owning application
    std::optional<std::int32_t> layer;        // 0: an ordinary application window
    std::optional<std::int32_t> sharing_state;// 0: the window's contents are not shared
    std::optional<double> alpha;              // 0: fully transparent
    std::string owner_name;                   // the owning application's name
    std::string title;                        // the window's name
    std::optional<WindowRect> bounds;         // none: the entry has no usable rectangle
};

class InputSession;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Whether windows may be listed and captured; asks the user where the platform prompts. Main thread.
    virtual bool screen_capture_access() = 0;

    // The windows on screen, desktop elements excluded where the platform can tell them; none when the
    // window server gave no list. Blocking.
    virtual std::optional<std::vector<WindowEntry>> on_screen_windows() = 0;

    // A session for posting input (input_session.h); none when the window server cannot be reached.
    // Blocking.
    virtual std::unique_ptr<InputSession> open_input_session() = 0;
};

}  // namespace quorix::computer
