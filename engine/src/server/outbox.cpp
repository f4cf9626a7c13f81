/*
 * Worker threads append JSON items under a lock, and drain_outbox turns each batch into numbered
 * output lines. The lock is held only for the append or the swap, not during a write. Items pushed
 * while a batch is being written wait for the next drain.
 */
#include "server/outbox.h"

#include "json/writer.h"
#include "protocol/envelope.h"

namespace veska::server {

void Outbox::push(nlohmann::json item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

void Outbox::push_event(std::string event, nlohmann::json payload) {
    push({{"event", std::move(event)}, {"payload", std::move(payload)}});
}

std::vector<nlohmann::json> Outbox::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> taken;
    taken.swap(items_);
    return taken;
}

namespace {

nlohmann::json member_or(const nlohmann::json &item, const char *key, nlohmann::json fallback) {
    if (!item.is_object()) return fallback;
    auto found = item.find(key);
    // A member that is present but null is returned as null, not replaced by the fallback.
    return found == item.end() ? fallback : *found;
}

}  // namespace

quorix::Status drain_outbox(Output &out, std::uint64_t &seq, Outbox &outbox) {
    for (const auto &item : outbox.take_all()) {
        nlohmann::json line = {{"v", protocol::kProtocolVersion},
                               {"event", member_or(item, "event", "engine.error")},
                               {"payload", member_or(item, "payload", nullptr)},
                               {"seq", ++seq}};
        if (auto written = out.write_line(quorix::json::dump(line)); !written) return written;
    }
    return {};
}

}  // namespace veska::server
