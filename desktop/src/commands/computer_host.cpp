#include "commands/computer_host.h"

#include "shell/main_thread.h"
#include "x11_windows/x11_window_system.h"

#include <memory>
#include <string>

namespace quorix::desktop::commands {

computer::ComputerHost application_computer_host() {
    computer::ComputerHost host;
    host.windows = std::make_shared<x11::X11WindowSystem>();
    // Once the loop has gone (the application is ending) nothing can run there: the route says so.
    host.post_to_main = [](std::function<void()> closure) -> Status {
        if (!shell::MainThread::post(std::move(closure))) return fail(std::string(shell::kNoMainThread));
        return {};
    };
    return host;
}

}  // namespace quorix::desktop::commands
