// Where native code sends named events to the application's pages. The webview shell implements it (delivery
// only to own-origin top documents, without waiting for the page); tests implement it to record what was sent.
// An event sent before a page listens is lost, as in any webview: pages subscribe first, then read state.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorix::events {

class EventSink {
public:
    virtual ~EventSink() = default;
    // To every window with this label.
    virtual void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json &payload) = 0;
    // To every window.
    virtual void emit_all(std::string_view event, const nlohmann::json &payload) = 0;
};

}  // namespace quorix::events
