// One caption turn on its way to the engine: who spoke when, as the browser extension saw it in the meeting
// page. The engine uses the turns to name the speakers of its own transcript; the turn carries no text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorix::recorder {

struct CaptionFeedTurn {
    std::string speaker_name;
    std::optional<std::string> speaker_key;
    bool is_local_user = false;
    std::int64_t start_utc_ms = 0;  // milliseconds since the Unix epoch, UTC
    std::int64_t end_utc_ms = 0;
};

// The caption.feed parameters for one turn: {"turns":[{...}]}, an absent speaker key written as null.
nlohmann::json caption_feed_params(const CaptionFeedTurn &turn);

}  // namespace quorix::recorder
