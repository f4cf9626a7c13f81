/*
 * Picks the unit by divisibility: 60000 ms reads as 60 seconds, 1500 ms stays 1500 milliseconds.
 */
#include "net/stall.h"

namespace quorix::net {

std::string stall_description(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return "no data received for " + std::to_string(ms / 1000) + " seconds";
    return "no data received for " + std::to_string(ms) + " milliseconds";
}

}  // namespace quorix::net
