#include "recorder_service/engine_output.h"

#include "json/strict_reader.h"

#include <unistd.h>

#include <cerrno>

namespace quorix::recorder {

namespace {

EngineReply reply_of(const nlohmann::json &line) {
    const auto ok = line.find("ok");
    if (ok != line.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto result = line.find("result");
        return result != line.end() ? *result : nlohmann::json();
    }
    const auto error = line.find("error");
    if (error != line.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) return fail(message->get<std::string>());
    }
    return fail("Veska rejected the request");
}

async::Task<void> handle_line(std::string_view text, PendingReplies &pending, events::EventSink *events) {
    auto decoded = json::parse(text);
    if (!decoded) co_return;
    const nlohmann::json line = decoded->to_json();
    if (!line.is_object()) co_return;

    const auto id = line.find("id");
    if (id != line.end() && id->is_string()) {
        auto waiting = co_await pending.mutex.lock();
        auto entry = pending.waiting.find(id->get<std::string>());
        if (entry == pending.waiting.end()) co_return;  // nobody waits (any more) for this id
        auto sender = std::move(entry->second);
        pending.waiting.erase(entry);
        sender.send(reply_of(line));  // a requester that gave up no longer receives it
        co_return;
    }
    if (line.contains("event") && events) {
        try {
            events->emit_to(kRecorderWindow, kEngineEventName, line);
        } catch (...) {
            // A failed delivery to the page changes nothing here.
        }
    }
}

}  // namespace

void write_to_stderr(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

async::Task<void> read_engine_output(process::LineReader reader, std::shared_ptr<PendingReplies> pending,
                                     std::shared_ptr<events::EventSink> events) {
    for (;;) {
        auto line = co_await reader.next();
        if (!line || !*line) break;
        co_await handle_line(**line, *pending, events.get());
    }
    pending->alive.store(false, std::memory_order_release);
    auto waiting = co_await pending->mutex.lock();
    for (auto &[id, sender] : pending->waiting) sender.send(fail(kEngineStopped));
    pending->waiting.clear();
}

async::Task<void> copy_engine_diagnostics(process::LineReader reader, DiagnosticWriter write) {
    for (;;) {
        auto line = co_await reader.next();
        if (!line || !*line) co_return;
        write("quorix recorder: " + **line + "\n");
    }
}

}  // namespace quorix::recorder
