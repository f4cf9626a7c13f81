// The link as the recorder page sees it: a one-moment status snapshot derived from the link state, and the
// pairing data the user copies into the extension.
//
// The status never carries the pairing token; only the pairing record does, and only the pairing command
// hands it out. Both are written as compact JSON objects with their keys in declared order and absent
// values as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser_link/link_state.h"

namespace quorix::browser_link {

struct BrowserLinkStatus {
    std::string_view bridge;     // "stopped", "waiting" or "connected"
    std::string_view collector;  // "degraded", "capturing" or "waiting"
    std::string_view meeting;    // "detected" or "none"
    std::uint16_t port = kFirstPort;
    std::uint64_t connected_clients = 0;
    std::optional<std::string> meeting_code;
    bool captions_enabled = false;
    std::uint64_t turns_ingested = 0;
    std::optional<std::string> last_error;
    bool operator==(const BrowserLinkStatus &) const = default;
};

struct BrowserLinkPairing {
    std::string token;
    std::uint16_t port = kFirstPort;
};

// Derives every value from one look at the state (the caller holds the lock).
BrowserLinkStatus status_of(const LinkState &state);

// The JSON objects, keys in declared order ("bridge", ..., "lastError"; "token", "port").
nlohmann::ordered_json to_json(const BrowserLinkStatus &status);
nlohmann::ordered_json to_json(const BrowserLinkPairing &pairing);

}  // namespace quorix::browser_link
