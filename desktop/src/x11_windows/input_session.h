// Input to other applications' windows on X11, on one display connection for the whole action.
//
// Input may be posted when the display has the XTest extension (X has no permission for it). An application
// is brought to the front the way a pager asks the window manager: a _NET_ACTIVE_WINDOW message to the root
// window, and it is active once the root's _NET_ACTIVE_WINDOW names the window; without a window manager that
// supports it, the window gets the input focus and is active once it has it. The window is found again by
// its own position and size, and raised with XRaiseWindow. Clicks, keys and text are XTest events.
#pragma once

#include <chrono>
#include <memory>

#include "computer_service/input_session.h"
#include "x11_windows/connection.h"

namespace quorix::x11 {

class X11InputSession final : public computer::InputSession {
public:
    X11InputSession(std::unique_ptr<Connection> connection, std::chrono::milliseconds keymap_settle);

    bool can_post_events() override;
    bool process_running(std::int32_t pid) override;
    bool activate(std::uint32_t window) override;
    bool is_active(std::uint32_t window) override;
    std::optional<computer::WindowRect> window_frame(std::uint32_t window) override;
    int raise(std::uint32_t window) override;
    std::optional<computer::InputFailure> click(double x, double y, computer::MouseButton button) override;
    std::optional<computer::InputFailure> press_key(computer::KeyName key) override;
    std::optional<computer::InputFailure> type_text(std::string_view utf8) override;

private:
    // Whether the window manager takes _NET_ACTIVE_WINDOW requests.
    bool manager_activates();

    std::unique_ptr<Connection> connection_;
    std::chrono::milliseconds keymap_settle_;
    std::optional<bool> manager_activates_;
};

}  // namespace quorix::x11
