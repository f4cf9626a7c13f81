// What the recorder service tests share: a service on its own runtime and private data folder, an event sink
// and a diagnostics writer that record what they were given, and a few blocking shorthands.
#pragma once

#include "recorder_service/recorder_service.h"

#include "async_runtime/runtime.h"
#include "events/event_sink.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorix::testing {

struct SentEvent {
    std::string label;
    std::string event;
    nlohmann::json payload;
};

// Both methods append under the one mutex, since events may come from several runtime workers
// while a test reads. sent() hands out a copy, so a test can walk it while further events arrive.
class RecordingSink : public events::EventSink {
public:
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json &payload) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({std::string(label), std::string(event), payload});
    }
    // A broadcast is kept as an entry labelled "*", so one list holds both kinds in the order they
    // were recorded.
    void emit_all(std::string_view event, const nlohmann::json &payload) override { emit_to("*", event, payload); }
    std::vector<SentEvent> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::vector<SentEvent> sent_;
};

class DiagnosticLines {
public:
    // The returned callable holds a bare pointer to this object, so the object must outlive
    // whatever keeps the writer.
    recorder::DiagnosticWriter writer() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

using ConnectionPtr = std::shared_ptr<recorder::EngineConnection>;

// Time limits short enough for tests; each test changes what it exercises.
inline recorder::RecorderOptions quick_options() {
    using namespace std::chrono_literals;
    return {.ready_timeout = 5s, .request_timeout = 5s, .exit_grace = 2s};
}

class RecorderHarness {
public:
    // data_ and diagnostics_ are declared before service_, so both exist by the time this
    // initializer uses them.
    explicit RecorderHarness(recorder::RecorderOptions options = quick_options())
        : service_(data_.path(), with_diagnostics(std::move(options))) {}
    // The shutdown runs in the destructor's body, while all members still exist; the service then
    // goes before the runtime that drives it. After an explicit shutdown() this is a second call
    // on the same service.
    ~RecorderHarness() { runtime_.block_on(service_.shutdown()); }

    async::Runtime &runtime() { return runtime_; }
    recorder::RecorderService &service() { return service_; }
    const std::filesystem::path &data_dir() const { return data_.path(); }
    RecordingSink &sink() { return *sink_; }
    DiagnosticLines &diagnostics() { return diagnostics_; }

    Result<ConnectionPtr> ensure() { return runtime_.block_on(service_.ensure_engine(sink_)); }
    recorder::EngineReply request(const ConnectionPtr &connection, std::string method,
                                  nlohmann::json params = nlohmann::json::object()) {
        return runtime_.block_on(connection->request(std::move(method), std::move(params)));
    }
    void shutdown() { runtime_.block_on(service_.shutdown()); }

private:
    recorder::RecorderOptions with_diagnostics(recorder::RecorderOptions options) {
        // Replaces a diagnostics writer the caller may have put into the options, so the lines end
        // up in diagnostics_ either way.
        options.diagnostics = diagnostics_.writer();
        return options;
    }

    DiagnosticLines diagnostics_;    // outlives the runtime, whose reader tasks write to it
    async::Runtime runtime_{{.workers = 4}};
    TempDir data_;
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    recorder::RecorderService service_;
};

}  // namespace quorix::testing
