// Input to another application's window as the computer-use service sees the platform: one session with the
// window server through which an action checks that input may be posted, brings the window's application to
// the front, finds the window where it is now, raises it and posts the clicks and keys.
//
// Each step answers plainly (yes or no, a rectangle, an error code, the kind of event that could not be made);
// the service turns the answers into its messages and decides the order, so a platform layer holds no
// wording and tests can play any platform. Every call blocks: sessions live on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "computer_service/window_system.h"

namespace quorix::computer {

enum class MouseButton { Left, Right };
enum class KeyName { Return, Tab, Escape, Space, Delete, Left, Right, Up, Down };

// The input event that could not be made or posted.
enum class InputFailure { EventSource, PointerEvent, MouseDown, MouseUp, KeyDown, KeyUp };

class InputSession {
public:
    virtual ~InputSession() = default;

    // Whether this process may post input events.
    virtual bool can_post_events() = 0;
    // Whether the process still runs.
    virtual bool process_running(std::int32_t pid) = 0;
    // Asks for the window's application to come to the front; false when the request is refused.
    virtual bool activate(std::uint32_t window) = 0;
    // Whether the window's application is the active one.
    virtual bool is_active(std::uint32_t window) = 0;
    // The window's rectangle now, in the same coordinates as the window list; none when it cannot be read.
    virtual std::optional<WindowRect> window_frame(std::uint32_t window) = 0;
    // Raises the window: 0, or the window server's error code.
    virtual int raise(std::uint32_t window) = 0;

    // A click at a point of the screen: pointer motion there, the button pressed and released.
    virtual std::optional<InputFailure> click(double x, double y, MouseButton button) = 0;
    // One named key pressed and released.
    virtual std::optional<InputFailure> press_key(KeyName key) = 0;
    // The text typed, one key press per character (tab and line feed as the Tab and Return keys).
    virtual std::optional<InputFailure> type_text(std::string_view utf8) = 0;
};

}  // namespace quorix::computer
