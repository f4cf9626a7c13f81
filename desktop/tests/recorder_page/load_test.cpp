// The recorder page's load: the calls it makes and in what order, what a state snapshot shows, the model
// installation's progress while the state call runs, and the failures that leave the engine unavailable.
#include "page_fixture.h"

namespace quorix::pages::testing {
namespace {

// Holding the state call opens a window in which the page has asked but has no answer. Events sent
// in that window can only show up if the listeners were registered before the call, so the texts
// checked there prove the order. The second half uses the same page to check what Retry calls.
TEST_F(RecorderPage, LoadSubscribesBeforeItsFirstCallThenReadsStateLinkPairingAndTargetsOnce) {
    script_load(ready_snapshot(), json::array({filing_target("p-a", "Acme", true), filing_target("p-b", "Bolt", true)}));
    // The hold has to be in place before the page opens, because the load makes this call by
    // itself. It covers one call only; later state calls get the standing answer from script_load.
    h.native().hold_once("desktop_recorder_state");
    ASSERT_TRUE(h.open("recorder.html", kRecorder));
    ASSERT_TRUE(h.wait_for_calls("desktop_recorder_state", 1));
    // The list holds just one name because the load is sequential: the link, pairing and target
    // calls wait until the state call is answered.
    EXPECT_EQ(h.native().call_names(), std::vector<std::string>{"desktop_recorder_state"});
    EXPECT_EQ(h.native().calls()[0].args, json::object());

    // All three events reach the page while its first call is still unanswered.
    emit_engine("model.install", {{"state", "checking"}, {"downloaded_bytes", 0}, {"total_bytes", 0}});
    h.emit(kRecorder, "quorix-recorder-filing-target", "p-b");
    h.emit(kRecorder, "quorix-browser-link-status", link_status("connected"));
    // One settle is enough for the three events, since the page handles them in the order they
    // were sent.
    settle();
    EXPECT_EQ(text("#capture-kicker"), "First-time setup");
    // The link status command has not been called yet and is scripted to answer "disconnected", so
    // this text can only come from the event.
    EXPECT_EQ(text("#browser-link-status"), "Extension connected \u00b7 waiting for a Google Meet");

    ASSERT_TRUE(h.native().release("desktop_recorder_state", ready_snapshot()));
    // The filing list is the last step of a load, so once this returns the call log below is
    // complete.
    ASSERT_TRUE(loaded());
    EXPECT_EQ(h.native().call_names(),
              (std::vector<std::string>{"desktop_recorder_state", "desktop_browser_link_status",
                                        "desktop_browser_link_pairing", "desktop_recorder_filing_targets"}));
    // The filing-target event named the second target before the list came.
    EXPECT_EQ(value("document.getElementById('filing-target').value"), "p-b");
    EXPECT_EQ(text("#browser-link-token"), "pair-token-1");
    EXPECT_EQ(text("#browser-link-port"), "Loopback port 47331");

    // Retry (hidden but working while the engine is fine) reads the state again, never the targets.
    h.native().fail_once("desktop_recorder_state", "Veska did not answer");
    // Emptying the log makes the list at the end count the retries alone: one call from the failed
    // retry, which stops at the state call, and three from the one that succeeds.
    h.native().clear_calls();
    click("#retry-model");
    // The failure has to be on the page before the second click. The button is disabled during a
    // load, and a click that came too early would start nothing.
    ASSERT_TRUE(wait_text("#engine-badge", "Engine unavailable"));
    click("#retry-model");
    ASSERT_TRUE(h.wait_for_calls("desktop_browser_link_pairing", 1));
    // The pairing call is logged before its answer is handled, so the count alone does not show
    // that the retry is over. The button being enabled again does.
    ASSERT_TRUE(h.wait_for("!document.getElementById('retry-model').disabled", kRecorder));
    EXPECT_EQ(text("#engine-badge"), "Ready");
    EXPECT_EQ(h.native().call_names(),
              (std::vector<std::string>{"desktop_recorder_state", "desktop_recorder_state",
                                        "desktop_browser_link_status", "desktop_browser_link_pairing"}));
}

// Each row loads the page afresh from one snapshot. The checks after the loop read the page that
// the last row leaves open, so that row has to keep both microphones and the default speaker.
TEST_F(RecorderPage, WhatAStateSnapshotShows) {
    // Only the list is emptied; the snapshot still selects "mic-usb". An id with no listed device
    // selects nothing and leaves recording disabled.
    json no_microphone = ready_snapshot();
    no_microphone["microphones"] = json::array();
    json running = ready_snapshot();
    running["recordingId"] = "rec-7";
    // The two selections miss in different ways: the microphone id is not in the list and the
    // speaker id is null. Both fall back to the first option, not to the default device: "mic-usb"
    // is chosen although "mic-built-in" carries the default mark.
    json unknown_selection = ready_snapshot();
    unknown_selection["selectedMicrophoneId"] = "gone";
    unknown_selection["selectedSpeakerId"] = nullptr;

    struct Case {
        const char *name;
        json snapshot;
        const char *record_label;
        bool record_disabled;
        const char *mode;
        json microphone;  // the selected value, null for none
        const char *summary;
    };
    const Case cases[] = {
        {"ready, the snapshot's selections", ready_snapshot(), "Start recording", false, "ready", "mic-usb",
         "USB Microphone \u00b7 Speakers"},
        {"no microphone listed", no_microphone, "Start recording", true, "ready", "", "No microphone \u00b7 Speakers"},
        {"a selection not listed takes the first option", unknown_selection, "Start recording", false, "ready",
         "mic-usb", "USB Microphone \u00b7 Speakers"},
        {"a recording already running", running, "Stop and save", false, "recording", "mic-usb",
         "USB Microphone \u00b7 Speakers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp resets only once per test, so each row resets again. The answers must be scripted
        // before the page opens, because opening it starts the load.
        h.reset();
        script_load(c.snapshot);
        open_page();
        EXPECT_EQ(text("#record-toggle"), c.record_label);
        EXPECT_EQ(disabled("#record-toggle"), c.record_disabled);
        EXPECT_EQ(attribute("main", "data-mode"), c.mode);
        EXPECT_EQ(value("document.getElementById('microphone-device').value"), c.microphone);
        EXPECT_EQ(text("#audio-summary"), c.summary);
        EXPECT_EQ(text("#engine-badge"), "Ready");
        EXPECT_EQ(attribute("#engine-badge", "data-ready"), "true");
        EXPECT_EQ(text("#engine-status"), "Veska 0.4.1 \u00b7 microphone + Mac audio ready");
        EXPECT_TRUE(hidden("#recorder-error"));
        EXPECT_TRUE(hidden("#retry-model"));
        // A recording found running shows its clock at zero and does not start it.
        advance(5s);
        EXPECT_EQ(text("#capture-timer"), "00:00");
    }

    // Default devices carry the mark in the list and lose it in the summary lines.
    EXPECT_EQ(texts("#microphone-device option"),
              (std::vector<std::string>{"USB Microphone", "Built-in Microphone \u00b7 Default"}));
    EXPECT_EQ(texts("#speaker-device option"), std::vector<std::string>{"Speakers \u00b7 Default"});
    EXPECT_EQ(text("#speaker-detail"), "Speakers");
    EXPECT_EQ(text("#playback-output"), "Plays through Speakers");
    // The helper also dispatches a change event, since assigning a select's value in script fires
    // none and the summary lines would keep the old device.
    set_value("#microphone-device", "mic-built-in");
    EXPECT_EQ(text("#microphone-detail"), "Built-in Microphone");
    EXPECT_EQ(text("#audio-summary"), "Built-in Microphone \u00b7 Speakers");
}

// The state call stays held through all the steps, so every text comes from the events. The steps
// share one page without a reset, so each must also replace what the step before it showed.
TEST_F(RecorderPage, ModelInstallationProgressWhileTheStateCallRuns) {
    struct Step {
        const char *name;
        json payload;
        const char *kicker;
        const char *status;  // also the record button's text
        const char *badge;
    };
    // Percentages are rounded down and capped. Half of 487601967 is 243800983.5, so 243800983
    // bytes give 49.9999999 and show 49%, where rounding to nearest would show 50%; one byte more
    // gives 50%. Zero of zero shows 0% instead of a failed division, and 9 of 4 would be 225% but
    // stops at 100%.
    const Step steps[] = {
        {"checking", {{"state", "checking"}, {"downloaded_bytes", 0}, {"total_bytes", 0}}, "First-time setup",
         "Preparing local transcription", "Setting up"},
        {"nothing of nothing", {{"state", "downloading"}, {"downloaded_bytes", 0}, {"total_bytes", 0}},
         "First-time setup", "Downloading transcription model \u00b7 0%", "0%"},
        {"rounded down below half",
         {{"state", "downloading"}, {"downloaded_bytes", 243800983}, {"total_bytes", 487601967}}, "First-time setup",
         "Downloading transcription model \u00b7 49%", "49%"},
        {"half", {{"state", "downloading"}, {"downloaded_bytes", 243800984}, {"total_bytes", 487601967}},
         "First-time setup", "Downloading transcription model \u00b7 50%", "50%"},
        {"camel-case counts", {{"state", "downloading"}, {"downloadedBytes", 3}, {"totalBytes", 4}},
         "First-time setup", "Downloading transcription model \u00b7 75%", "75%"},
        {"more than the total", {{"state", "downloading"}, {"downloaded_bytes", 9}, {"total_bytes", 4}},
         "First-time setup", "Downloading transcription model \u00b7 100%", "100%"},
        {"copying", {{"state", "copying"}}, "First-time setup", "Importing transcription model", "Setting up"},
        {"verifying", {{"state", "verifying"}}, "First-time setup", "Verifying transcription model", "Setting up"},
        {"error", {{"state", "error"}}, "Preparing", "Starting the local Veska engine", "Needs attention"},
    };
    script_load();
    h.native().hold_once("desktop_recorder_state");
    ASSERT_TRUE(h.open("recorder.html", kRecorder));
    ASSERT_TRUE(h.wait_for_calls("desktop_recorder_state", 1));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        emit_and_settle("model.install", step.payload);
        EXPECT_EQ(text("#capture-kicker"), step.kicker);
        EXPECT_EQ(text("#capture-status"), step.status);
        EXPECT_EQ(text("#engine-badge"), step.badge);
        EXPECT_TRUE(disabled("#record-toggle"));
    }
    // The installing texts of the detail line and the record button follow the progress.
    emit_and_settle("model.install", {{"state", "downloading"}, {"downloaded_bytes", 1}, {"total_bytes", 4}});
    // One of four bytes is 25%. The last step of the loop was "error", so this also shows that a
    // later progress event takes the page out of that state.
    EXPECT_EQ(text("#record-toggle"), "Downloading transcription model \u00b7 25%");
    EXPECT_EQ(text("#capture-detail"),
              "Quorix is installing its local transcription model once. Recording stays on this Mac.");
    // "ready" from the events does not make the page ready: only the snapshot does.
    emit_and_settle("model.install", {{"state", "ready"}});
    EXPECT_EQ(text("#record-toggle"), "Preparing recorder\u2026");
    EXPECT_TRUE(disabled("#record-toggle"));
    ASSERT_TRUE(h.native().release("desktop_recorder_state", ready_snapshot()));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(text("#capture-kicker"), "Ready");
    EXPECT_EQ(text("#capture-status"), "Start when the conversation begins");
    EXPECT_FALSE(disabled("#record-toggle"));
}

// Two kinds of trouble are told apart. A snapshot without a usable model lets the load finish and
// shows "Needs attention"; a failed call ends the engine part of the load and shows "Engine
// unavailable", even when the state call itself had reported a ready model.
TEST_F(RecorderPage, AModelNotReadyOrAFailedCallLeavesRecordingDisabledWithRetry) {
    // The modelError of this snapshot stays null, which makes the page use its own wording, and
    // that differs between the status line and the error text. The next snapshot is copied from
    // this one and adds a reason, which both then quote.
    json no_model = ready_snapshot();
    no_model["modelReady"] = false;
    json broken_model = no_model;
    broken_model["modelError"] = "The model file is damaged.";

    struct Case {
        const char *name;
        json snapshot;
        const char *failing;  // the command that fails, or null
        const char *badge;
        const char *engine_status;
        const char *error;
        std::vector<std::string> calls;  // the calls of the load, the targets included
    };
    const std::vector<std::string> all = {"desktop_recorder_state", "desktop_browser_link_status",
                                          "desktop_browser_link_pairing", "desktop_recorder_filing_targets"};
    // A failing call is itself in the log, and the engine calls after it are missing. The targets
    // are read in every row, so a failed pairing call, the last of the engine calls, still gives
    // the full list.
    const Case cases[] = {
        {"no model and no reason", no_model, nullptr, "Needs attention",
         "Veska is connected, but transcription is unavailable: local model not found",
         "The local transcription model is unavailable.", all},
        {"no model with its reason", broken_model, nullptr, "Needs attention",
         "Veska is connected, but transcription is unavailable: The model file is damaged.",
         "The model file is damaged.", all},
        {"a failed state call", ready_snapshot(), "desktop_recorder_state", "Engine unavailable",
         "Quorix could not start its local recorder.", "Could not start Veska at /x: gone",
         {"desktop_recorder_state", "desktop_recorder_filing_targets"}},
        {"a failed link status call", ready_snapshot(), "desktop_browser_link_status", "Engine unavailable",
         "Quorix could not start its local recorder.", "Could not start Veska at /x: gone",
         {"desktop_recorder_state", "desktop_browser_link_status", "desktop_recorder_filing_targets"}},
        {"a failed pairing call", ready_snapshot(), "desktop_browser_link_pairing", "Engine unavailable",
         "Quorix could not start its local recorder.", "Could not start Veska at /x: gone", all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.reset();
        script_load(c.snapshot);
        // This comes after script_load so that it replaces the successful answer for the same
        // command. It is not limited to one call, so the failure lasts until the command is given
        // an answer again.
        if (c.failing) h.native().fail(c.failing, "Could not start Veska at /x: gone");
        open_page();
        EXPECT_EQ(h.native().call_names(), c.calls);
        EXPECT_EQ(text("#engine-badge"), c.badge);
        // An attribute that is absent reads as null, so the mark must be missing, not set to
        // "false".
        EXPECT_EQ(attribute("#engine-badge", "data-ready"), nullptr);
        EXPECT_EQ(text("#engine-status"), c.engine_status);
        EXPECT_EQ(attribute("#engine-status", "data-error"), "true");
        EXPECT_EQ(text("#recorder-error"), c.error);
        EXPECT_FALSE(hidden("#recorder-error"));
        EXPECT_FALSE(hidden("#retry-model"));
        EXPECT_FALSE(disabled("#retry-model"));
        EXPECT_EQ(value("document.getElementById('audio-settings').open"), true);
        EXPECT_TRUE(disabled("#record-toggle"));
        // The mode tells the phase of the page, not the health of the engine. With "ready" here,
        // the disabled button is what shows that recording cannot start.
        EXPECT_EQ(attribute("main", "data-mode"), "ready");
    }

    // Retry with the engine back: "loading" first (everything disabled), then ready.
    h.native().answer("desktop_recorder_state", ready_snapshot());
    // The last row left the pairing call failing, and without this answer the retry would fail
    // there again.
    h.native().answer("desktop_browser_link_pairing", json{{"token", "t"}, {"port", 47332}});
    h.native().hold_once("desktop_recorder_state");
    click("#retry-model");
    // The log has not been cleared since the last row was reset, so its load counts as the first
    // state call and the retry as the second.
    ASSERT_TRUE(h.wait_for_calls("desktop_recorder_state", 2));
    EXPECT_TRUE(hidden("#retry-model"));
    EXPECT_TRUE(hidden("#recorder-error"));
    EXPECT_EQ(attribute("main", "data-mode"), "loading");
    ASSERT_TRUE(h.native().release("desktop_recorder_state", ready_snapshot()));
    // Calling loaded() would not wait here: the filing text it watches was already changed by the
    // first load, and a retry does not read the targets.
    ASSERT_TRUE(wait_text("#record-toggle", "Start recording"));
    EXPECT_FALSE(disabled("#record-toggle"));
    EXPECT_EQ(attribute("#engine-status", "data-error"), nullptr);
}

}  // namespace
}  // namespace quorix::pages::testing
