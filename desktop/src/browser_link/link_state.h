// Everything about the browser link that changes while the program runs, in one record guarded by the
// link's one lock (browser_link.h), and the constants that fix the link's shape.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "browser_link/outgoing_queue.h"

namespace quorix::browser_link {

// The loopback ports tried in ascending order; the first is reported until one is bound.
inline constexpr std::uint16_t kFirstPort = 47331;
inline constexpr std::uint16_t kLastPort = 47340;

// The recording the desktop is making, as its start command reported it.
struct ActiveRecording {
    std::string id;
    std::int64_t started_at_utc_ms = 0;
};

struct LinkState {
    bool listening = false;               // set once a listener is bound; never reset
    std::uint16_t port = kFirstPort;      // the bound port once listening
    std::map<std::uint64_t, QueueSender> clients;  // connections that passed their hello
    std::uint64_t next_client_id = 0;     // ids are never reused
    std::optional<ActiveRecording> recording;
    std::optional<std::string> meeting_code;    // the meeting the extension last reported
    bool captions_enabled = false;
    std::optional<std::string> parse_health;    // the extension's last caption-parsing report
    std::uint64_t turns_ingested = 0;           // caption turns fed since the current recording started
    std::set<std::string> seen_turn_ids;        // caption turns taken for this meeting and recording
    std::optional<std::string> last_error;      // the last problem worth showing in the pages
};

}  // namespace quorix::browser_link
