// The recorder page while it records and after: the start command's arguments, the clock, the level meter,
// the live transcript with its speaker renames, stopping into the review with playback of the saved file,
// and text from outside shown as text.
#include "page_fixture.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace quorix::pages::testing {
namespace {

// The heights in pixels and the opacities of the 35 level bars.
constexpr const char *kBarHeights =
    "[...document.querySelectorAll('#capture-wave .capture-bar')].map((b) => parseFloat(b.style.height))";

TEST_F(RecorderPage, ABlankNameStartsAsUntitledWithTheChosenDevices) {
    script_load();
    open_page();
    set_value("#speaker-device", "out-speakers");
    // The hold has to be in place before the click: it keeps the start command unanswered until
    // release(), which gives the test time to look at the page between the press and the answer.
    h.native().hold_once("desktop_recorder_start");
    set_value("#recording-name", "   ");
    click("#record-toggle");
    ASSERT_TRUE(h.wait_for_calls("desktop_recorder_start", 1));
    // The name of three spaces is replaced before the command goes out, so the native side
    // receives the fallback name and not a blank. The test does not touch the microphone, so
    // "mic-usb" is what the page had selected after loading, while the speaker is the one set
    // above.
    EXPECT_EQ(h.native().calls("desktop_recorder_start")[0].args,
              (json{{"meetingName", "Untitled recording"}, {"microphoneDeviceId", "mic-usb"},
                    {"speakerDeviceId", "out-speakers"}}));
    // While the start runs nothing can be pressed again.
    EXPECT_TRUE(disabled("#record-toggle"));
    EXPECT_TRUE(disabled("#recording-name"));
    // The answer is null, so the name shown next comes from what the page itself sent and not from
    // the reply.
    ASSERT_TRUE(h.native().release("desktop_recorder_start", json(nullptr)));
    ASSERT_TRUE(wait_text("#capture-status", "Untitled recording"));
    EXPECT_EQ(text("#record-toggle"), "Stop and save");
    EXPECT_EQ(attribute("main", "data-mode"), "recording");
    EXPECT_EQ(text("#capture-kicker"), "Listening");
    EXPECT_EQ(text("#capture-detail"), "Recording your microphone and the conversation playing through this Mac.");
    EXPECT_TRUE(disabled("#recording-name"));
    EXPECT_TRUE(disabled("#microphone-device"));
    EXPECT_FALSE(hidden("#transcript-card"));
    EXPECT_EQ(text("#transcript-mode"), "Live");
    EXPECT_EQ(text("#transcript-empty"), "Listening for speech\u2026");

    // An empty path gives the general sentence instead of "Audio saved at", and 2.4 s shows as
    // 00:02. Rounding and cutting agree on that number, so this check does not tell them apart.
    stop_recording(json{{"duration_s", 2.4}, {"audio_path", ""}});
    EXPECT_EQ(text("#review-title"), "Untitled recording");
    EXPECT_EQ(text("#review-path"), "Audio saved locally.");
    EXPECT_EQ(text("#review-duration"), "00:02");
}

TEST_F(RecorderPage, AFailedStartReturnsToReadyWithItsError) {
    script_load();
    open_page();
    // The failure is set for a single call and must be set before the click that uses it up.
    h.native().fail_once("desktop_recorder_start", "Meeting name must not be blank");
    click("#record-toggle");
    ASSERT_TRUE(wait_text("#recorder-error", "Meeting name must not be blank"));
    EXPECT_FALSE(hidden("#recorder-error"));
    EXPECT_EQ(text("#record-toggle"), "Start recording");
    EXPECT_EQ(attribute("main", "data-mode"), "ready");
    // Three seconds pass after the failure to show that no clock was left running; one started by
    // the press would read 00:03 here.
    advance(3s);
    EXPECT_EQ(text("#capture-timer"), "00:00");
}

TEST_F(RecorderPage, TheClockCountsWholeSecondsPastAnHour) {
    script_load();
    open_page();
    start_recording();
    // `by` is the time added by this step, not the time since the start, while `shown` and
    // `machine` describe the total reached so far.
    struct Tick {
        std::chrono::milliseconds by;
        const char *shown;
        const char *machine;
    };
    // The steps add up, so their order matters: 0.999 s, 1 s, 3599 s, 3900 s and 6000 s. The first
    // two show that a second counts only once it is complete. Minutes do not carry into hours:
    // 3900 s is 65:00, and 6000 s takes a third digit as 100:00. The datetime attribute likewise
    // gives plain seconds.
    const Tick ticks[] = {
        {999ms, "00:00", "PT0S"},
        {1ms, "00:01", "PT1S"},
        {3598s, "59:59", "PT3599S"},
        {301s, "65:00", "PT3900S"},
        {2100s, "100:00", "PT6000S"},
    };
    for (const Tick &tick : ticks) {
        SCOPED_TRACE(tick.shown);
        advance(tick.by);
        EXPECT_EQ(text("#capture-timer"), tick.shown);
        EXPECT_EQ(attribute("#capture-timer", "datetime"), tick.machine);
    }
}

TEST_F(RecorderPage, TheLevelMeter) {
    script_load();
    open_page();
    // Before a recording every bar rests at 5 px.
    for (double height : value(kBarHeights).get<std::vector<double>>()) EXPECT_EQ(height, 5);
    EXPECT_EQ(value("document.querySelectorAll('#capture-wave .capture-bar').length"), 35);
    start_recording();

    struct Case {
        const char *name;
        json payload;
        const char *kicker;
        double level;
    };
    // The level is the larger of the two sources, with a value that is not a number taken as 0 and
    // the result capped at 1. Speaking needs more than 0.075, so exactly 0.075 still reads as
    // Listening. The case at full level has to stay last, because the bar heights checked after
    // the loop are those it leaves behind.
    const Case cases[] = {
        {"at the threshold", {{"mic", 0.075}, {"system", 0}}, "Listening", 0.075},
        {"just above it", {{"mic", 0.0751}, {"system", 0}}, "Speaking", 0.0751},
        {"the louder source counts", {{"mic", 0.01}, {"system", 0.5}}, "Speaking", 0.5},
        {"not numbers", {{"mic", "loud"}, {"system", nullptr}}, "Listening", 0},
        {"above the scale", {{"mic", 3}, {"system", 0}}, "Speaking", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emit_and_settle("audio.level", c.payload);
        EXPECT_EQ(text("#capture-kicker"), c.kicker);
        EXPECT_EQ(attribute("#capture-card", "data-speaking"), std::string(c.kicker) == "Speaking" ? "true" : "false");
        // The custom property is read back as text and parsed, so the comparison allows for a tiny
        // difference in how the number was written.
        EXPECT_NEAR(std::stod(value("document.getElementById('capture-card').style.getPropertyValue('--level')")
                                  .get<std::string>()),
                    c.level, 1e-9);
        const double opacity = std::stod(
            value("document.querySelector('#capture-wave .capture-bar').style.opacity").get<std::string>());
        // Opacity runs in a straight line from 0.32 at silence to 1 at full level; a level of 0.5
        // gives 0.32 + 0.34 = 0.66.
        EXPECT_NEAR(opacity, 0.32 + 0.68 * c.level, 1e-6);
    }
    // Full level: the middle bars reach the cap and none passes it.
    const auto heights = value(kBarHeights).get<std::vector<double>>();
    // This one is an assertion that ends the test, since the lines below index into the vector and
    // take its maximum.
    ASSERT_EQ(heights.size(), 35u);
    EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), 54);
    // Index 17 is the middle of 35 bars, with 17 on either side. With distance 0 the formula below
    // gives 5 + 52 * 1.14 = 64.28 before its sine part, so the cap of 54 applies. The first bar
    // comes to about 27.91, well under the cap, and so checks the formula itself.
    EXPECT_EQ(heights[17], 54);
    // The first bar: distance 17 / 17.5 from the middle, and sin(0) adds nothing to its shape.
    EXPECT_NEAR(heights[0], 5 + 52 * (0.42 + (1 - 17.0 / 17.5) * 0.72), 1e-3);

    // Stopping drops the level to 0 and the bars back to rest.
    h.native().hold_once("desktop_recorder_stop");
    click("#record-toggle");
    ASSERT_TRUE(wait_text("#record-toggle", "Saving recording\u2026"));
    EXPECT_EQ(attribute("#capture-card", "data-state"), "stopping");
    // The stop command is still held at this point, so the bars fall back on the press itself and
    // do not wait for the answer.
    for (double height : value(kBarHeights).get<std::vector<double>>()) EXPECT_EQ(height, 5);
    ASSERT_TRUE(h.native().release("desktop_recorder_stop", json{{"duration_s", 1}, {"audio_path", ""}}));
    ASSERT_TRUE(h.wait_for("!document.getElementById('review-card').hidden", kRecorder));
}

TEST_F(RecorderPage, TheLiveTranscriptAndItsSpeakerRenames) {
    script_load();
    open_page();
    start_recording();
    // One event and the state of the whole feed after it. Rows and labels carry over from step to
    // step, so adding, removing or moving a step changes what the later ones must expect.
    struct Step {
        const char *name;
        const char *event;
        json payload;
        std::vector<std::string> speakers;  // the speaker line of each row, "" without one
        const char *count;
    };
    // A rename goes by time and not by the old name: without a span it does nothing, even when
    // `old` matches a row. A row is relabelled when it overlaps the span by more than a shared
    // end. The span 4000 to 70000 misses the row ending at 4000 and the row starting at 70000, but
    // takes the one at 65000 to 66000. Overlap is enough, the row need not fit: 71000 to 71001
    // relabels the row from 70000 to 72000.
    const Step steps[] = {
        {"a segment inside its envelope", "transcript.segment",
         {{"segment", segment("  Good morning.  ", 1500, 4000, " Microphone ")}}, {"Microphone"}, "1 segment"},
        {"only spaces add nothing", "transcript.segment", {{"segment", segment("   ", 4000, 5000)}}, {"Microphone"},
         "1 segment"},
        {"the segment itself, camel-case label", "transcript.segment",
         json{{"text", "Second."}, {"start_ms", 65000}, {"end_ms", 66000}, {"speakerLabel", "Meeting audio"}},
         {"Microphone", "Meeting audio"}, "2 segments"},
        {"no label", "transcript.segment", {{"segment", segment("Third.", 70000, 72000)}},
         {"Microphone", "Meeting audio", ""}, "3 segments"},
        {"a rename without a span changes nothing", "speaker.renamed", {{"old", "Meeting audio"}, {"new", "Ada"}},
         {"Microphone", "Meeting audio", ""}, "3 segments"},
        {"a blank name changes nothing", "speaker.renamed", {{"start_ms", 0}, {"end_ms", 99000}, {"new", "  "}},
         {"Microphone", "Meeting audio", ""}, "3 segments"},
        {"a span touching the ends of its neighbours relabels only the row inside", "speaker.renamed",
         {{"start_ms", 4000}, {"end_ms", 70000}, {"new", " Ada Lovelace "}}, {"Microphone", "Ada Lovelace", ""},
         "3 segments"},
        {"a row without a label gets one", "speaker.renamed", {{"start_ms", 71000}, {"end_ms", 71001}, {"new", "Bo"}},
         {"Microphone", "Ada Lovelace", "Bo"}, "3 segments"},
        {"other events are ignored", "recording.state", {{"state", "paused"}}, {"Microphone", "Ada Lovelace", "Bo"},
         "3 segments"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        emit_and_settle(step.event, step.payload);
        // A row without a speaker element is reported as an empty string and not left out, so the
        // list keeps one entry per row and a label on the wrong row shows up as a difference.
        EXPECT_EQ(value("[...document.querySelectorAll('#transcript-feed .segment')].map((row) => { const s = "
                        "row.querySelector('.segment-speaker'); return s ? s.textContent : ''; })"),
                  json(step.speakers));
        EXPECT_EQ(text("#transcript-count"), step.count);
    }
    EXPECT_TRUE(hidden("#transcript-empty"));
    // The texts are trimmed, and the segment of spaces left no row behind.
    EXPECT_EQ(texts("#transcript-feed .segment-text"), (std::vector<std::string>{"Good morning.", "Second.", "Third."}));
    // The times are the segments' starts cut to whole seconds: 1500 ms gives 00:01 and 65000 ms
    // gives 01:05.
    EXPECT_EQ(texts("#transcript-feed .segment-time"), (std::vector<std::string>{"00:01", "01:05", "01:10"}));
    EXPECT_EQ(value("[...document.querySelectorAll('#transcript-feed .segment-time')].map((b) => "
                    "b.getAttribute('aria-label'))"),
              json({"Seek recording to 00:01", "Seek recording to 01:05", "Seek recording to 01:10"}));
}

// Writes a WAV file of silence, 16 kHz mono 16-bit as the engine saves them, where the asset protocol serves
// recordings; answers its path.
std::filesystem::path recording_file(const std::string &name, std::uint32_t seconds) {
    const auto folder = data_folder() / "recorder" / "recordings";
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    // Two bytes a sample: 3 seconds make 96000 bytes. The product is 32 bits wide, like the size
    // fields of the header, so lengths beyond about 134000 seconds would wrap around.
    const std::uint32_t data = seconds * 16000 * 2;
    std::ofstream out(path, std::ios::binary);
    // WAV numbers are little-endian, so the bytes are put out one by one, lowest first, whatever
    // the byte order of the machine.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
    out << "RIFF";
    // The RIFF size leaves out its own 8 bytes: the 44-byte header less 8 is 36, plus the samples.
    // Three seconds give 96036.
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1);          // PCM
    u16(1);          // mono
    u32(16000);      // sample rate
    u32(16000 * 2);  // byte rate
    u16(2);          // block align
    u16(16);         // bits per sample
    out << "data";
    u32(data);
    out << std::string(data, '\0');
    // The stream is closed, and so flushed, when the function returns; the caller can hand the
    // path to the page at once.
    return path;
}

TEST_F(RecorderPage, StopShowsTheReviewAndPlaysTheSavedFileFromTheMediaServer) {
    script_load();
    open_page();
    start_recording("Design review");
    emit_and_settle("transcript.segment", {{"segment", segment("Hello there.", 0, 1000)}});
    advance(4s);
    // The file is written before the event that names it, so that it is there when the page starts
    // loading it.
    const auto path = recording_file("design review.wav", 3);
    // The completion event comes before the stop answer, which has no path of its own.
    emit_and_settle("meeting.completed", {{"meeting_id", "m-1"}, {"audio_path", path.string()},
                                          {"duration_s", 3.4}, {"transcript_count", 2}});
    // The zero duration and empty path must not overwrite what the event brought. The checks below
    // rely on that: the path is the event's, and the timer shows 00:03 from its 3.4 s although the
    // clock had run for 4 s.
    stop_recording(json{{"duration_s", 0}, {"audio_path", ""}});

    EXPECT_EQ(attribute("main", "data-mode"), "review");
    EXPECT_EQ(text("#review-title"), "Design review");
    // One row is in the feed, but the event counted two, and the larger number is shown.
    EXPECT_EQ(text("#review-segments"), "2 segments");
    EXPECT_EQ(text("#review-path"), "Audio saved at " + path.string());
    EXPECT_EQ(text("#transcript-mode"), "Playback");
    EXPECT_EQ(text("#playback-current"), "00:00");
    EXPECT_EQ(text("#capture-timer"), "00:03");
    const std::string source = value("document.getElementById('review-audio').getAttribute('src')");
    EXPECT_EQ(source, value("window.quorix.assetUrl(" + js(path.string()) + ")").get<std::string>());
    EXPECT_TRUE(source.starts_with("http://127.0.0.1:")) << source;
    EXPECT_EQ(value("document.getElementById('review-audio').preload"), "metadata");
    // The media server plays it: its metadata gives the duration.
    EXPECT_TRUE(h.wait_for("document.getElementById('review-audio').readyState >= 1", kRecorder))
        << value("document.getElementById('review-audio').error && "
                 "document.getElementById('review-audio').error.code");
    // The three seconds come from the header of the file itself, while the event said 3.4.
    EXPECT_EQ(value("Math.round(document.getElementById('review-audio').duration)"), 3);
    EXPECT_TRUE(wait_text("#review-duration", "00:03"));
    snapshot_for_the_record("recorder-page-review.png");

    // The last chunk's segment comes after the completion, which counted it already; rows beyond that count.
    emit_and_settle("transcript.segment", {{"segment", segment("Late words.", 1000, 3000)}});
    // Now there are two rows and the event's count is two, so nothing changes. The third row below
    // passes that count and raises it to 3.
    EXPECT_EQ(text("#review-segments"), "2 segments");
    EXPECT_EQ(text("#transcript-count"), "2 segments");
    emit_and_settle("transcript.segment", {{"segment", segment("Later still.", 3000, 3400)}});
    EXPECT_EQ(text("#review-segments"), "3 segments");
    EXPECT_EQ(texts("#transcript-feed .segment-text").size(), 3u);

    // Record again clears the review; a new stop answer's own path wins over the event's.
    click("#record-again");
    EXPECT_TRUE(hidden("#review-card"));
    EXPECT_EQ(text("#capture-timer"), "00:00");
    EXPECT_EQ(text("#transcript-count"), "0 segments");
    // The attribute has to be gone altogether; one left empty would fail this check.
    EXPECT_EQ(value("document.getElementById('review-audio').hasAttribute('src')"), false);
    EXPECT_EQ(attribute("main", "data-mode"), "ready");
    start_recording("Second take");
    const auto second = recording_file("second.wav", 1);
    // This event names the first take's file and has no segment count. The stop answer's path is
    // not empty this time, so it replaces the event's, and the count of 0 shows that nothing was
    // carried over from the first take.
    emit_and_settle("meeting.completed", {{"audio_path", path.string()}});
    stop_recording(json{{"duration_s", 61.5}, {"audio_path", second.string()}});
    EXPECT_EQ(text("#review-path"), "Audio saved at " + second.string());
    EXPECT_EQ(text("#review-segments"), "0 segments");
}

TEST_F(RecorderPage, AFailedStopKeepsRecordingAndTheClockGoesOn) {
    script_load();
    open_page();
    start_recording();
    advance(7s);
    h.native().fail_once("desktop_recorder_stop", "Veska did not answer recording.stop");
    click("#record-toggle");
    ASSERT_TRUE(wait_text("#recorder-error", "Veska did not answer recording.stop"));
    EXPECT_EQ(text("#record-toggle"), "Stop and save");
    EXPECT_FALSE(disabled("#record-toggle"));
    EXPECT_EQ(attribute("main", "data-mode"), "recording");
    EXPECT_TRUE(hidden("#review-card"));
    // The 2 s add to the 7 s from before the failed stop. A clock that had halted at the press
    // would show 00:07, and one that had restarted 00:02.
    advance(2s);
    EXPECT_EQ(text("#capture-timer"), "00:09");
    // A second press stops it.
    stop_recording(json{{"duration_s", 9}, {"audio_path", "/nowhere/take.wav"}});
    EXPECT_EQ(text("#review-duration"), "00:09");
}

TEST_F(RecorderPage, PlaybackHighlightsTheRowBeingPlayed) {
    script_load();
    open_page();
    start_recording();
    // A segment whose end is not after its start is treated as lasting until the next one begins,
    // and the last such segment has no end. Row two therefore covers 3 s to 6 s, row three 6 s to
    // 8 s, and row five everything from 12 s on. Rows one and four keep their own ends, which
    // leaves gaps after 2 s and 9 s.
    const json segments[] = {
        segment("one", 0, 2000),
        segment("two has no length", 3000, 3000),
        segment("three ends before it starts", 6000, 5000),
        segment("four", 8000, 9000),
        segment("five has no length", 12000, 12000),
    };
    // The segments are sent bare, without the envelope, and the page is given time to settle once
    // after the last of them.
    for (const json &s : segments) emit_engine("transcript.segment", s);
    settle();
    ASSERT_EQ(texts("#transcript-feed .segment-text").size(), 5u);
    stop_recording(json{{"duration_s", 20}, {"audio_path", ""}});

    // The position is played by the player's own property, read at each time update.
    struct Case {
        double seconds;
        int active;  // index of the highlighted row, -1 for none
        const char *shown;
    };
    // A row holds its start but not its end: 1.999 is still in row one, 2.0 is in the gap. A
    // negative position counts as 0, and 600 s is shown as it is although the recording lasted 20
    // s.
    const Case cases[] = {
        {0, 0, "00:00"},      {1.999, 0, "00:01"}, {2.0, -1, "00:02"},  {3.0, 1, "00:03"},   {5.999, 1, "00:05"},
        {6.0, 2, "00:06"},    {7.5, 2, "00:07"},   {8.0, 3, "00:08"},   {9.5, -1, "00:09"},  {12.0, 4, "00:12"},
        {600.0, 4, "10:00"}, {-3.0, 0, "00:00"},
    };
    for (const Case &c : cases) {
        // There is no audio to play, so the position is faked on the element and the event is sent
        // by hand. The property has to be configurable, or defining it again for the next case
        // would throw.
        SCOPED_TRACE(c.seconds);
        (void)value("(() => { const audio = document.getElementById('review-audio'); "
                    "Object.defineProperty(audio, 'currentTime', { configurable: true, get: () => " +
                    std::to_string(c.seconds) + " }); audio.dispatchEvent(new Event('timeupdate')); })()");
        EXPECT_EQ(value("[...document.querySelectorAll('#transcript-feed .segment')].findIndex((row) => "
                        "row.dataset.active === 'true')"),
                  c.active);
        // Rows that are not being played carry no data-active attribute at all, so counting the
        // attribute also catches an old highlight that was not removed.
        EXPECT_EQ(value("document.querySelectorAll('#transcript-feed [data-active]').length"), c.active < 0 ? 0 : 1);
        EXPECT_EQ(text("#playback-current"), c.shown);
    }
}

TEST_F(RecorderPage, TextFromOutsideIsShownAsTextAndRunsNothing) {
    // Put into the page as HTML, this would make an image that cannot load, and its error handler
    // would set a flag on the window. The same string is then fed in through device, target and
    // participant names, the title, segments, a rename, command errors and the file path.
    const std::string markup = "<img src=x onerror=\"window.__ran = (window.__ran || 0) + 1\">";
    json snapshot = ready_snapshot();
    snapshot["microphones"] = json::array({device("mic-x", markup, true)});
    snapshot["selectedMicrophoneId"] = "mic-x";
    script_load(snapshot, json::array({filing_target("p-x", markup, true)}),
                link_status("connected", "detected", false, markup));
    open_page();
    start_recording(markup);
    emit_and_settle("transcript.segment", {{"segment", segment(markup, 0, 1000, markup)}});
    // This segment arrives without a label, so the markup on its row can only come from the rename
    // that follows.
    emit_and_settle("transcript.segment", {{"segment", segment("plain", 1000, 2000)}});
    emit_and_settle("speaker.renamed", {{"start_ms", 1000}, {"end_ms", 2000}, {"new", markup}});
    // The first stop fails so that the markup passes through the error line; the recording goes
    // on, and the later stop reaches the review.
    h.native().fail_once("desktop_recorder_stop", markup);
    click("#record-toggle");
    ASSERT_TRUE(wait_text("#recorder-error", markup));
    stop_recording(json{{"duration_s", 2}, {"audio_path", "/tmp/" + markup}});
    click("#open-transcript");
    h.native().fail_once("desktop_recorder_file_transcript", markup);
    click("#confirm-filing");
    ASSERT_TRUE(wait_text("#filing-status", markup));
    // Give a broken image the time to fail and run its handler, were there one.
    advance(100ms);
    settle();

    EXPECT_EQ(value("document.querySelectorAll('img').length"), 0);
    // The flag is needed beside the image count: an image parsed into an element outside the
    // document would not be counted, yet could still run its handler.
    EXPECT_EQ(value("window.__ran === undefined"), true);
    EXPECT_EQ(texts("#transcript-feed .segment-text"), (std::vector<std::string>{markup, "plain"}));
    EXPECT_EQ(texts("#transcript-feed .segment-speaker"), (std::vector<std::string>{markup, markup}));
    EXPECT_EQ(text("#review-title"), markup);
    EXPECT_EQ(text("#review-path"), "Audio saved at /tmp/" + markup);
    EXPECT_EQ(text("#microphone-detail"), markup);
    EXPECT_EQ(text("#browser-link-status"), markup + " detected \u00b7 enable captions to identify speakers");
    EXPECT_EQ(text("#filing-target option"), markup);
}

}  // namespace
}  // namespace quorix::pages::testing
