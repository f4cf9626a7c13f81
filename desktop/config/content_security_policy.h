// The content security policy sent with every embedded HTML page.
//
// Scripts may come only from the own origin and, inline, only when their hash is listed; styles may be
// inline. Media may also come from the loopback media server that plays recordings (WebKitGTK's player
// cannot read the own `quorix` scheme), so its origin, known only once it listens, is part of the text.
// Page-to-native calls go through a script message handler, not HTTP, so "connect-src" names no server.
// The shell's own scripts are WebKit user scripts, which the policy does not govern: no nonces are needed.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorix::config {

// The directives with their sources, "; " between directives and one space between sources, with
// `script_sources` (hash sources) appended to "script-src" and `media_origin` (e.g. "http://127.0.0.1:4711")
// to "media-src". An empty media origin adds nothing.
std::string content_security_policy(std::span<const std::string_view> script_sources,
                                    std::string_view media_origin);

}  // namespace quorix::config
