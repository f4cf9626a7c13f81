// What the recorder command and caption feed tests share: the recorder service and the browser link as the
// application wires them (the link holds the service and hears of its recordings), on a runtime and data
// folder of their own, with the link listening on its loopback ports and our stand-in for the extension
// ready to pair. Every test program that uses it holds the `browser_link_ports` resource lock.
#pragma once

#include "browser_link/browser_link.h"
#include "recorder_service/recorder_service.h"

#include "../keychain/memory_secret_store.h"
#include "async_runtime/runtime.h"
#include "link_client.h"
#include "recording_event_sink.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorix::testing {

inline constexpr const char *kLinkToken = "0123456789abcdef0123456789abcdef";

// Time limits short enough for tests.
inline recorder::RecorderOptions quick_recorder_options() {
    using namespace std::chrono_literals;
    return {.ready_timeout = 10s, .request_timeout = 10s, .exit_grace = 2s};
}

class LinkedRecorder {
public:
    explicit LinkedRecorder(recorder::RecorderOptions options = quick_recorder_options()) {
        // No older meetings application's model copy but the test's own.
        ::setenv("XDG_DATA_HOME", (data_.path() / "xdg-data").c_str(), 1);
        options.diagnostics = [](std::string_view) {};
        if (options.runtime == nullptr) options.runtime = &runtime_;
        service_ = std::make_shared<recorder::RecorderService>(data_.path(), std::move(options));
        auto store = std::make_shared<MemorySecretStore>();
        store->items[{"ai.quorix.desktop.browser-link-token", "device"}] = kLinkToken;
        auto made = browser_link::BrowserLink::create(events_, service_, keychain::Keychain(store));
        if (!made) {
            ADD_FAILURE() << made.error();
            return;
        }
        link_ = *made;
        runtime_.spawn(browser_link::BrowserLink::start(link_));
        if (!wait_until([&] { return link_->status().bridge != "stopped"; }, std::chrono::seconds(30)))
            ADD_FAILURE() << "the browser link did not start listening";
    }
    ~LinkedRecorder() { runtime_.block_on(service_->shutdown()); }

    async::Runtime &runtime() { return runtime_; }
    recorder::RecorderService &service() { return *service_; }
    std::shared_ptr<recorder::RecorderService> shared_service() { return service_; }
    std::shared_ptr<browser_link::BrowserLink> link() { return link_; }
    std::shared_ptr<RecordingEventSink> events() { return events_; }
    const std::filesystem::path &data_dir() const { return data_.path(); }

    // A connected extension past its hello, its welcome read (and checked when given).
    std::unique_ptr<LinkClient> pair(const std::string &expected_welcome = {}) {
        auto client = std::make_unique<LinkClient>(link_->status().port);
        client->send_text(R"({"type":"hello","schema_version":1,"pairing_token":")" + std::string(kLinkToken) +
                          R"("})");
        const std::string welcome = client->next_text();
        if (!expected_welcome.empty()) {
            EXPECT_EQ(welcome, expected_welcome);
        }
        return client;
    }

    // The models folder's model file.
    std::filesystem::path model_file() const { return data_.path() / "recorder" / "models" / "ggml-small.bin"; }

    // True once the link's status satisfies `condition`.
    bool wait_status(const std::function<bool(const browser_link::BrowserLinkStatus &)> &condition) {
        return wait_until([&] { return condition(link_->status()); }, std::chrono::seconds(30));
    }

    // How many "quorix-browser-link-status" events the pages were sent.
    std::size_t status_events() const {
        std::size_t count = 0;
        for (const auto &event : events_->events()) {
            if (event.name == browser_link::kStatusEvent) ++count;
        }
        return count;
    }

private:
    async::Runtime runtime_{{.workers = 4}};
    TempDir data_;
    std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
    std::shared_ptr<recorder::RecorderService> service_;
    std::shared_ptr<browser_link::BrowserLink> link_;
};

}  // namespace quorix::testing
