// The application's side of the computer-use service that a developer launch starts: the window server of
// the display the application runs on, and the hop onto the main thread for work that must touch it.
#pragma once

#include "computer_service/state.h"

namespace quorix::desktop::commands {

// A new host on every call; it holds no connection (each window operation opens its own).
computer::ComputerHost application_computer_host();

}  // namespace quorix::desktop::commands
