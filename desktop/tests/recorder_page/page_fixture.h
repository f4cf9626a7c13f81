// The recorder page's tests: the shipped page in a real recorder window of the shell, under the page-test
// harness with the scripted native side and the fake page clock. What the native commands answer is built
// here, and the fixture reads the page the way a person would (texts, enabled states, marks).
#pragma once

#include "page_support/page_harness.h"
#include "recorder_window/recorder_window.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorix::pages::testing {

using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr const char *kRecorder = "recorder";

// A JavaScript literal of a value.
inline std::string js(const json &value) { return value.dump(); }

inline json device(const std::string &id, const std::string &name, bool is_default = false) {
    return json{{"id", id}, {"name", name}, {"isDefault", is_default}};
}

// A snapshot of an engine with its model installed, two microphones and one output.
inline json ready_snapshot() {
    return json{{"engineReady", true},
                {"engineVersion", "0.4.1"},
                {"modelReady", true},
                {"modelSource", "/models"},
                {"modelError", nullptr},
                {"microphones", json::array({device("mic-usb", "USB Microphone"),
                                             device("mic-built-in", "Built-in Microphone", true)})},
                {"speakers", json::array({device("out-speakers", "Speakers", true)})},
                {"selectedMicrophoneId", "mic-usb"},
                {"selectedSpeakerId", "out-speakers"},
                {"microphonePermission", true},
                {"systemCaptureSupported", true},
                {"recordingId", nullptr}};
}

inline json link_status(const std::string &bridge = "disconnected", const std::string &meeting = "none",
                        bool captions = false, json code = nullptr, json turns = 0) {
    return json{{"bridge", bridge},          {"meeting", meeting},     {"meetingCode", code},
                {"captionsEnabled", captions}, {"turnsIngested", turns}, {"port", 47331}};
}

inline json filing_target(const std::string &profile_id, const std::string &label, bool can_file,
                          const std::string &reason = "") {
    return json{{"profileId", profile_id},
                {"workspaceId", "w-" + profile_id},
                {"workspaceLabel", label},
                {"canFile", can_file},
                {"unavailableReason", can_file ? json(nullptr) : json(reason)}};
}

inline json engine_event(const std::string &event, json payload) {
    return json{{"v", 0}, {"event", event}, {"seq", 1}, {"payload", std::move(payload)}};
}

inline json segment(const std::string &text, json start_ms, json end_ms, const std::string &label = "") {
    json value{{"text", text}, {"start_ms", std::move(start_ms)}, {"end_ms", std::move(end_ms)},
               {"speaker_id", "mic"}, {"confidence", 0.9}};
    if (!label.empty()) value["speaker_label"] = label;
    return value;
}

// The folder the harness's asset protocol serves from; recordings live in its recorder/recordings.
inline const std::filesystem::path &data_folder() {
    static quorix::testing::TempDir folder;
    return folder.path();
}

// The process's harness with the scripted native side and a recorder window.
inline PageHarness &harness() {
    static PageHarness *made = [] {
        HarnessOptions options;
        options.language = "en-US";
        options.data_directory = data_folder();
        auto started = PageHarness::start(std::move(options));
        if (!started) {
            ADD_FAILURE() << started.error();
            return static_cast<PageHarness *>(nullptr);
        }
        PageHarness *h = *started;
        if (Status opened = h->test_shell().open_window(desktop::recorder_window_settings(std::nullopt)); !opened) {
            ADD_FAILURE() << opened.error();
            return static_cast<PageHarness *>(nullptr);
        }
        return h;
    }();
    if (!made) throw std::runtime_error("no page harness");
    return *made;
}

class RecorderPage : public ::testing::Test {
protected:
    PageHarness &h = harness();
    void SetUp() override { h.reset(); }

    // The answers of a load that succeeds; a test changes what it needs before `open_page`.
    void script_load(const json &snapshot = ready_snapshot(), const json &targets = json::array(),
                     const json &status = link_status()) {
        h.native().answer("desktop_recorder_state", snapshot);
        h.native().answer("desktop_browser_link_status", status);
        h.native().answer("desktop_browser_link_pairing", json{{"token", "pair-token-1"}, {"port", 47331}});
        h.native().answer("desktop_recorder_filing_targets", targets);
    }

    // Opens the page and waits until its load has filled the filing list (the last step of a load).
    void open_page(const std::string &query = "") {
        ASSERT_TRUE(h.open("recorder.html" + query, kRecorder));
        ASSERT_TRUE(loaded()) << "the page did not finish loading";
    }
    bool loaded() {
        return h.wait_for("document.getElementById('filing-detail').textContent !== 'The transcript will become "
                          "visible to members of the selected workspace. Audio stays on this Mac.'",
                          kRecorder);
    }

    // Starts a recording from a ready page and waits until it runs.
    void start_recording(const std::string &name = "Weekly sync") {
        h.native().answer("desktop_recorder_start", nullptr);
        set_value("#recording-name", name);
        click("#record-toggle");
        ASSERT_TRUE(wait_text("#record-toggle", "Stop and save"));
    }

    // Stops the running recording with this answer and waits until the review shows.
    void stop_recording(const json &answer) {
        h.native().answer_once("desktop_recorder_stop", answer);
        click("#record-toggle");
        ASSERT_TRUE(h.wait_for("!document.getElementById('review-card').hidden", kRecorder));
    }

    void emit_engine(const std::string &event, const json &payload) {
        h.emit(kRecorder, "quorix-recorder-engine-event", engine_event(event, payload));
    }
    // Sends an event, then waits until the page has handled it (events and the check run in order).
    void emit_and_settle(const std::string &event, const json &payload) {
        emit_engine(event, payload);
        settle();
    }
    // An event is queued for the main thread, which hands it to the page as a script; the page runs scripts
    // in order, so once the queue is handled one more round trip sees the event applied.
    void settle() {
        h.test_shell().turn();
        (void)value("1");
    }

    json value(const std::string &expression) {
        auto result = h.run("return " + expression + ";", kRecorder);
        EXPECT_TRUE(result) << expression << ": " << result.error();
        return result ? *result : json();
    }
    std::string text(const std::string &selector) {
        auto result = h.text(selector, kRecorder);
        EXPECT_TRUE(result) << selector << ": " << result.error();
        return result ? *result : std::string();
    }
    std::vector<std::string> texts(const std::string &selector) {
        return value("[...document.querySelectorAll(" + js(selector) + ")].map((n) => n.textContent)");
    }
    json attribute(const std::string &selector, const std::string &name) {
        return value("document.querySelector(" + js(selector) + ").getAttribute(" + js(name) + ")");
    }
    bool hidden(const std::string &selector) {
        return value("document.querySelector(" + js(selector) + ").hidden") == true;
    }
    bool disabled(const std::string &selector) {
        return value("document.querySelector(" + js(selector) + ").disabled") == true;
    }
    void click(const std::string &selector) { ASSERT_TRUE(h.click(selector, kRecorder)) << selector; }
    void set_value(const std::string &selector, const std::string &new_value) {
        (void)value("(() => { const n = document.querySelector(" + js(selector) + "); n.value = " + js(new_value) +
                    "; n.dispatchEvent(new Event(n.tagName === 'SELECT' ? 'change' : 'input')); })()");
    }
    bool wait_text(const std::string &selector, const std::string &expected) {
        bool reached = h.wait_for("document.querySelector(" + js(selector) + ").textContent === " + js(expected),
                                  kRecorder);
        if (!reached) ADD_FAILURE() << selector << " reads \"" << text(selector) << "\", not \"" << expected << "\"";
        return reached;
    }
    void advance(std::chrono::milliseconds by) { ASSERT_TRUE(h.advance_clock(by, kRecorder)); }

    // A picture of the window for people to look at, in QUORIX_SCREENSHOT_DIR when that is set.
    void snapshot_for_the_record(const std::string &name) {
        const char *folder = std::getenv("QUORIX_SCREENSHOT_DIR");
        if (folder == nullptr || *folder == '\0') return;
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(h.snapshot(std::filesystem::path(folder) / name, kRecorder));
    }
};

}  // namespace quorix::pages::testing
