// The window server of the computer-use service on X11.
//
// Every operation opens its own connection to the display and closes it when done (an input session keeps
// one for its whole action), so no state is shared between requests and a display that went away is noticed
// at the next call. X has no permission prompts: windows may be read whenever the display can be reached.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "computer_service/window_system.h"

namespace quorix::x11 {

struct X11Options {
    std::optional<std::string> display;  // none: $DISPLAY
    // How long typing waits for clients to read keys typed through a temporary keymap binding before the
    // binding changes again (keyboard.h).
    std::chrono::milliseconds keymap_settle{100};
};

class X11WindowSystem final : public computer::WindowSystem {
public:
    explicit X11WindowSystem(X11Options options = {}) : options_(std::move(options)) {}

    bool screen_capture_access() override;
    std::optional<std::vector<computer::WindowEntry>> on_screen_windows() override;
    std::unique_ptr<computer::InputSession> open_input_session() override;

private:
    X11Options options_;
};

}  // namespace quorix::x11
