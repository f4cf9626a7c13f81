// The words for a transfer that stopped moving, shared by the clients that give up on a stalled download.
#pragma once

#include <chrono>
#include <string>

namespace quorix::net {

// "no data received for 60 seconds" (whole seconds), else in milliseconds.
std::string stall_description(std::chrono::milliseconds limit);

}  // namespace quorix::net
