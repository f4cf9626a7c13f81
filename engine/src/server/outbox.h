// The event outbox: how worker threads publish events without touching standard output.
//
// Workers append {"event": name, "payload": value} items under one lock; the server loop takes the whole
// list at once and writes the lines after releasing the lock, so a slow reader of standard output never
// blocks a worker. Sequence numbers are given only when a line is written, on the main thread, so seq stays
// continuous across direct and queued events.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "server/output.h"

namespace veska::server {

class Outbox {
public:
    // Appends one item; normally an object with `event` and `payload`.
    void push(nlohmann::json item);
    void push_event(std::string event, nlohmann::json payload);

    // Moves every queued item out, in the order appended.
    std::vector<nlohmann::json> take_all();

private:
    std::mutex mutex_;
    std::vector<nlohmann::json> items_;
};

// Writes every queued item as an event line {"event","payload","seq","v"} (keys sorted, the line is built
// as one JSON object). An item without `event` goes out as "engine.error", one without `payload` with null.
// On the first failed write the rest of the batch is dropped and the error returned.
quorix::Status drain_outbox(Output &out, std::uint64_t &seq, Outbox &outbox);

}  // namespace veska::server
