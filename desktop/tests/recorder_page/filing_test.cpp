// The recorder page's filing panel and its browser link line: which destination is chosen and when, filing
// once per recording, and the link's four forms with the pairing token's copy button.
#include "page_fixture.h"

namespace quorix::pages::testing {
namespace {

// Brings the page to the review of a finished recording, where filing is offered, and reads back
// the state of the destination list.
class Filing : public RecorderPage {
protected:
    // Loads the page with these targets, records one segment and stops into the review.
    void review_with(const json &targets, const std::string &query = "") {
        // The answers are scripted before the page opens, because the page asks for its targets
        // while loading.
        script_load(ready_snapshot(), targets);
        open_page(query);
        start_recording("Standup");
        // A recording needs a segment before it can be filed, so a review without one would leave
        // the button disabled.
        emit_and_settle("transcript.segment", {{"segment", segment("We ship today.", 0, 2000)}});
        stop_recording(json{{"duration_s", 2}, {"audio_path", ""}});
    }
    // The flags come in document order and line up with the option texts the tests compare them
    // with.
    std::vector<bool> options_disabled() {
        return value("[...document.querySelectorAll('#filing-target option')].map((o) => o.disabled)");
    }
    // A select element without a chosen option has the empty string as its value, which is how
    // "none" appears in the expectations.
    json selected() { return value("document.getElementById('filing-target').value"); }
};

// The profile named in the query is chosen if it can file, otherwise the first target that can. A
// target that can't file stays visible but disabled, with a hint added to its label.
TEST_F(Filing, TheDestinationChosenAtLoad) {
    const json unable = filing_target("p-old", "Old Co", false, "Reconnect Old Co to approve transcript filing");
    const json acme = filing_target("p-acme", "Acme", true);
    const json bolt = filing_target("p-bolt", "Bolt", true);
    struct Case {
        const char *name;
        json targets;
        const char *query;
        json selected;  // the chosen value, "" for none
        std::vector<std::string> options;
        std::vector<bool> disabled;
        bool list_disabled;
        const char *detail;
    };
    // In the second row the query asks for Old Co, which can't file, so the choice falls to Acme
    // although Old Co is listed first. With no usable target the whole list is disabled. The
    // detail then distinguishes having to reconnect from having nothing connected, and a reply
    // that is not a list is treated like an empty one.
    const Case cases[] = {
        {"the preferred target that can file", json::array({acme, bolt}), "?profile=p-bolt", "p-bolt",
         {"Acme", "Bolt"}, {false, false}, false, "The transcript will be visible in Bolt. Audio stays on this Mac."},
        {"a preferred target that cannot file gives way to the first that can", json::array({unable, acme, bolt}),
         "?profile=p-old", "p-acme", {"Old Co \u00b7 Reconnect required", "Acme", "Bolt"}, {true, false, false},
         false, "The transcript will be visible in Acme. Audio stays on this Mac."},
        {"none can file", json::array({unable}), "", "", {"Old Co \u00b7 Reconnect required"}, {true}, true,
         "Reconnect a workspace from the Quorix context chooser to approve transcript filing."},
        {"no targets", json::array(), "", "", {}, {}, true,
         "Connect a workspace from the Quorix context chooser before filing."},
        {"not a list", json{{"profileId", "p-acme"}}, "", "", {}, {}, true,
         "Connect a workspace from the Quorix context chooser before filing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a newly loaded page, since the choice under test is made at load.
        h.reset();
        script_load(ready_snapshot(), c.targets);
        open_page(c.query);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(texts("#filing-target option"), c.options);
        EXPECT_EQ(options_disabled(), c.disabled);
        EXPECT_EQ(disabled("#filing-target"), c.list_disabled);
        EXPECT_EQ(text("#filing-detail"), c.detail);
    }

    // A failed list leaves no destinations, so nothing can be filed.
    h.reset();
    script_load();
    // Set after script_load, so that the failure takes the place of the answer scripted there for
    // the same command.
    h.native().fail("desktop_recorder_filing_targets", "Could not read the profile store");
    open_page();
    start_recording();
    emit_and_settle("transcript.segment", {{"segment", segment("Hello.", 0, 1000)}});
    stop_recording(json{{"duration_s", 1}, {"audio_path", ""}});
    // The recording has a segment, so the missing destination is what keeps the button disabled.
    // The failed list is not reported as a recorder error; the user sees the advice to connect a
    // workspace.
    EXPECT_TRUE(disabled("#open-transcript"));
    EXPECT_TRUE(hidden("#recorder-error"));
    EXPECT_EQ(text("#filing-detail"), "Connect a workspace from the Quorix context chooser before filing.");
}

// An event can move the selection to a listed target that can file. Any other payload leaves the
// selection as it was.
TEST_F(Filing, TheFilingTargetEventSelectsOnlyATargetThatCanFile) {
    const json unable = filing_target("p-old", "Old Co", false, "Reconnect Old Co to approve transcript filing");
    review_with(json::array({filing_target("p-acme", "Acme", true), unable, filing_target("p-bolt", "Bolt", true)}));
    struct Case {
        const char *name;
        json payload;
        const char *selected;
    };
    // The rows run on one page and build on each other: after the first, p-bolt has to survive the
    // three bad payloads, and the last one shows that events still work after them.
    const Case cases[] = {
        {"one that can file", "p-bolt", "p-bolt"},
        {"one that cannot", "p-old", "p-bolt"},
        {"one not listed", "p-new", "p-bolt"},
        {"not a text", 42, "p-bolt"},
        {"back to the first", "p-acme", "p-acme"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.emit(kRecorder, "quorix-recorder-filing-target", c.payload);
        settle();
        EXPECT_EQ(selected(), c.selected);
    }
    // The targets are read once per load, never again for an event.
    EXPECT_EQ(h.native().calls("desktop_recorder_filing_targets").size(), 1u);

    // Choosing a destination by hand clears the status and shows its detail.
    click("#open-transcript");
    ASSERT_FALSE(hidden("#filing-panel"));
    // Goes through the list itself and not through an event; the detail line has to follow this
    // path as well.
    set_value("#filing-target", "p-bolt");
    EXPECT_EQ(text("#filing-detail"), "The transcript will be visible in Bolt. Audio stays on this Mac.");
    click("#cancel-filing");
    EXPECT_TRUE(hidden("#filing-panel"));
}

// Follows one page through a failed filing, a successful one and a new recording, so the steps
// depend on their order.
TEST_F(Filing, FiledOnceUntilRecordAgain) {
    review_with(json::array({filing_target("p-acme", "Acme", true)}));
    EXPECT_FALSE(disabled("#open-transcript"));
    click("#open-transcript");
    EXPECT_FALSE(hidden("#filing-panel"));
    EXPECT_TRUE(hidden("#filing-status"));

    // A failure shows its text as an error and lets the user try again.
    h.native().fail_once("desktop_recorder_file_transcript", "The workspace refused the transcript: 403");
    click("#confirm-filing");
    // The reply arrives asynchronously, so the text is waited for; the attribute and the button
    // can be read directly afterwards.
    ASSERT_TRUE(wait_text("#filing-status", "The workspace refused the transcript: 403"));
    EXPECT_EQ(attribute("#filing-status", "data-error"), "true");
    EXPECT_FALSE(disabled("#confirm-filing"));

    // While filing runs nothing can be pressed twice.
    h.native().hold_once("desktop_recorder_file_transcript");
    // The reply is held back, which keeps the page in its filing state long enough to inspect it.
    click("#confirm-filing");
    // The count includes the failed attempt: the first call was refused and the second is the one
    // being held. This is also why the arguments are read at index 1.
    ASSERT_TRUE(h.wait_for_calls("desktop_recorder_file_transcript", 2));
    // The page sends just the chosen profile's id and no transcript text.
    EXPECT_EQ(h.native().calls("desktop_recorder_file_transcript")[1].args, (json{{"profileId", "p-acme"}}));
    EXPECT_EQ(text("#filing-status"), "Filing transcript to Acme\u2026");
    // Null means that the attribute is gone, so the error mark of the earlier attempt was removed
    // when the new one began.
    EXPECT_EQ(attribute("#filing-status", "data-error"), nullptr);
    EXPECT_TRUE(disabled("#confirm-filing"));
    EXPECT_TRUE(disabled("#cancel-filing"));
    EXPECT_TRUE(disabled("#open-transcript"));
    // The answer's label differs from the target's "Acme", which shows that the page takes the
    // name it displays from the answer.
    ASSERT_TRUE(h.native().release("desktop_recorder_file_transcript",
                                   json{{"workspaceId", "w-acme"}, {"workspaceLabel", "Acme Workspace"}}));
    ASSERT_TRUE(wait_text("#open-transcript", "Filed to Acme Workspace"));
    EXPECT_TRUE(hidden("#filing-panel"));
    EXPECT_TRUE(disabled("#open-transcript"));
    EXPECT_EQ(text("#privacy-title"), "Filed to Acme Workspace");
    EXPECT_EQ(text("#privacy-detail"), "The transcript is shared there. Audio remains on this Mac.");
    // A click after success must not file again. The page is left to settle before counting, so
    // that a late call would be seen, and the count stays at 2.
    click("#confirm-filing");
    settle();
    EXPECT_EQ(h.native().calls("desktop_recorder_file_transcript").size(), 2u);

    // Starting over resets the button text and the privacy lines, but the button stays disabled
    // until there is something to file.
    click("#record-again");
    EXPECT_EQ(text("#open-transcript"), "File transcript\u2026");
    EXPECT_EQ(text("#privacy-title"), "Private by default");
    EXPECT_EQ(text("#privacy-detail"), "No workspace sees a recording until you file it.");
    // Fileable again once the next recording has a segment.
    EXPECT_TRUE(disabled("#open-transcript"));
    start_recording("Second");
    emit_and_settle("transcript.segment", {{"segment", segment("Again.", 0, 1000)}});
    stop_recording(json{{"duration_s", 1}, {"audio_path", ""}});
    EXPECT_FALSE(disabled("#open-transcript"));
}

// The line is built from the connection, the meeting and its captions, and the pairing controls
// are hidden exactly while the link is connected.
TEST_F(RecorderPage, TheBrowserLinkLine) {
    struct Case {
        const char *name;
        json status;
        const char *line;
        bool connected;
    };
    // Being disconnected outweighs the meeting details sent along with it. An empty or null
    // meeting code is replaced by "Google Meet", a count that is not a number is shown as 0, and 1
    // takes the singular "turn". A status that is not an object reads as not connected.
    const Case cases[] = {
        {"not connected", link_status("disconnected", "detected", true, "abc-defg-hij", 3),
         "Pair Quorix Link Beta to show participant names", false},
        {"connected without a meeting", link_status("connected"), "Extension connected \u00b7 waiting for a Google Meet",
         true},
        {"a meeting without captions", link_status("connected", "detected", false, "abc-defg-hij"),
         "abc-defg-hij detected \u00b7 enable captions to identify speakers", true},
        {"captions, one turn", link_status("connected", "detected", true, "abc-defg-hij", 1),
         "abc-defg-hij \u00b7 captions connected \u00b7 1 turn", true},
        {"captions without a code, no count", link_status("connected", "detected", true, "", "many"),
         "Google Meet \u00b7 captions connected \u00b7 0 turns", true},
        {"captions, many turns", link_status("connected", "detected", true, nullptr, 12),
         "Google Meet \u00b7 captions connected \u00b7 12 turns", true},
        {"not an object", json("connected"), "Pair Quorix Link Beta to show participant names", false},
    };
    script_load();
    open_page();
    // Before any event the page already shows the unpaired line.
    EXPECT_EQ(text("#browser-link-status"), "Pair Quorix Link Beta to show participant names");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one page, so each event has to replace the line left by the one before
        // it.
        h.emit(kRecorder, "quorix-browser-link-status", c.status);
        settle();
        EXPECT_EQ(text("#browser-link-status"), c.line);
        EXPECT_EQ(attribute("#browser-link", "data-connected"), c.connected ? "true" : "false");
        EXPECT_EQ(hidden("#browser-link-pairing"), c.connected);
    }
}

TEST_F(RecorderPage, CopyingThePairingToken) {
    script_load();
    open_page();
    // The page's clipboard, played by the test: it keeps what is written, or refuses.
    ASSERT_TRUE(h.run("window.__copied = []; Object.defineProperty(navigator, 'clipboard', { configurable: true, "
                      "value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });",
                      kRecorder));
    // The label changes after the clipboard's promise resolves, hence the wait for the text.
    click("#copy-browser-link-token");
    ASSERT_TRUE(wait_text("#copy-browser-link-token", "Copied"));
    EXPECT_EQ(value("window.__copied"), json::array({"pair-token-1"}));
    // The label returns after 1200 ms: it still reads "Copied" at 1199 ms and has changed one
    // millisecond later.
    advance(1199ms);
    EXPECT_EQ(text("#copy-browser-link-token"), "Copied");
    advance(1ms);
    EXPECT_EQ(text("#copy-browser-link-token"), "Copy token");
    EXPECT_TRUE(hidden("#recorder-error"));

    // The clipboard can be replaced a second time because the first definition was made
    // configurable. This one rejects as a browser does when it denies permission.
    ASSERT_TRUE(h.run("Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => "
                      "Promise.reject(new DOMException('denied', 'NotAllowedError')) } });",
                      kRecorder));
    click("#copy-browser-link-token");
    // A refused copy is reported in the page's error line, and the button keeps its normal label.
    ASSERT_TRUE(wait_text("#recorder-error", "Could not copy the Quorix Link pairing token."));
    EXPECT_FALSE(hidden("#recorder-error"));
    EXPECT_EQ(text("#copy-browser-link-token"), "Copy token");
}

}  // namespace
}  // namespace quorix::pages::testing
