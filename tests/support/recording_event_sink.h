// An event sink for tests: it keeps every event sent to the pages, in order.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "events/event_sink.h"

namespace quorix::testing {

class RecordingEventSink final : public events::EventSink {
public:
    struct Event {
        std::optional<std::string> window_label;  // none: sent to every window
        std::string name;
        nlohmann::json payload;
    };

    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json &payload) override {
        add(Event{std::string(window_label), std::string(event), payload});
    }
    void emit_all(std::string_view event, const nlohmann::json &payload) override {
        add(Event{std::nullopt, std::string(event), payload});
    }

    std::vector<Event> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }

private:
    void add(Event event) {
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace quorix::testing
