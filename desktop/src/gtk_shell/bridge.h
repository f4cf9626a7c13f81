// The script interface between own-origin pages and the command handler.
//
// Two user scripts, both injected at document start into top frames of quorix://localhost/* only:
// - the bridge script runs in a private script world, the only world in which the reply-capable message
//   handler exists. Page scripts cannot reach that world; the bridge listens for call events on the
//   document and posts them to the handler, and turns replies and native events back into DOM events;
// - the page script runs in the page's own world and defines `window.quorix`: invoke and listen, which talk
//   to the bridge only through DOM events carrying JSON text, and assetUrl, which turns a local file's path
//   into an address of the asset protocol (the loopback media server) without a call.
// A foreign page, a frame, or a page that is still loading has neither script, so it has no handler to call
// and nothing that delivers events to it.
#pragma once

#include "base/result.h"
#include "shell/reply.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorix::shell::bridge {

inline constexpr const char *kWorldName = "quorix-bridge";
inline constexpr const char *kHandlerName = "quorix";
inline constexpr const char *kAllowedPages = "quorix://localhost/*";

// DOM event types between the two worlds: the page world sends calls; the bridge sends replies and events.
inline constexpr const char *kCallEvent = "quorix-bridge:call";
inline constexpr const char *kReplyEvent = "quorix-bridge:reply";
inline constexpr const char *kEventEvent = "quorix-bridge:event";

// The private world's script, and the page world's script with the asset protocol's base address (empty:
// window.quorix.assetUrl throws).
const std::string &bridge_script();
std::string page_script(std::string_view asset_base_url);

struct CallMessage {
    std::string name;
    nlohmann::json args;
};

// The bridge's message text: {"id":..., "name": "...", "args": ...}; absent args read as {}.
Result<CallMessage> parse_call(std::string_view text);

// The reply text the bridge hands back to the page: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(const CommandResult &result);

// A script for the private world that delivers one event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::json &payload);

}  // namespace quorix::shell::bridge
