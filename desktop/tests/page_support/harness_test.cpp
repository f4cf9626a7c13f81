// The page-test harness itself, on the shipped chooser page: what the tests of every page rely on. The web
// process runs in a time zone west of UTC.
#include "page_support/page_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace quorix::pages::testing {
namespace {

using namespace std::chrono;
using nlohmann::json;

// Shared by the tests of this program: the lambda runs on the first call only, so the time zone is
// fixed then. A failed start is remembered as null and not tried again; this and each later call
// throw.
PageHarness &harness() {
    static PageHarness *made = [] {
        HarnessOptions options;
        options.time_zone = "America/Los_Angeles";
        auto started = PageHarness::start(std::move(options));
        if (!started) ADD_FAILURE() << started.error();
        return started ? *started : nullptr;
    }();
    if (!made) throw std::runtime_error("no page harness");
    return *made;
}

class Harness : public ::testing::Test {
protected:
    PageHarness &h = harness();
    void SetUp() override {
        // The reset drops scripted answers, so it has to come before the answer below. That answer
        // serves the desktop_get_state call the page makes as it loads.
        h.reset();
        h.native().answer("desktop_get_state", json{{"identities", json::array()}, {"profiles", json::array()}});
    }
    // A script that fails marks the test as failed but does not stop it, and gives null. A check
    // with is_null() therefore still passes after an error, and the test goes on.
    json run(const std::string &body) {
        auto value = h.run(body);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }
};

TEST_F(Harness, TheClockMovesOnlyWhenAdvanced) {
    // 2030-01-01 23:30 in Los Angeles is already 2 January in UTC.
    const sys_days day = year{2030} / 1 / 2;
    // Set before open, because the start time is written into a script that runs when the document
    // starts. 07:30 UTC less 8 hours is 23:30 on 1 January, which gives the offset of 480 minutes.
    h.set_clock_start(day + hours{7} + minutes{30});
    ASSERT_TRUE(h.open("index.html"));
    EXPECT_EQ(run("const d = new Date(); return [Date.now(), d.getHours(), d.getMinutes(), d.getDate(), "
                  "d.toISOString().slice(0, 10), d.getTimezoneOffset(), d instanceof Date, typeof Date()];"),
              json::array({duration_cast<milliseconds>((day + hours{7} + minutes{30}).time_since_epoch()).count(), 23,
                           30, 1, "2030-01-02", 480, true, "string"}));
    // Arguments go through to the real Date. Months count from 0 in Date.UTC, so 1 is February.
    EXPECT_EQ(run("return new Date(Date.UTC(2001, 1, 3)).toISOString();"), "2001-02-03T00:00:00.000Z");

    // Due times from the start are 200 for b, 100 for a, 150 and then 300 for i; the one at 50 is
    // cleared before it can run.
    ASSERT_TRUE(run("window.__fired = []; setTimeout((x) => __fired.push('b' + x), 200, 1); "
                    "setTimeout(() => __fired.push('a'), 100); const i = setInterval(() => __fired.push('i'), 150); "
                    "const c = setTimeout(() => __fired.push('never'), 50); clearTimeout(c); window.__interval = i;")
                    .is_null());
    ASSERT_TRUE(h.advance_clock(99ms));
    EXPECT_EQ(run("return __fired;"), json::array());
    // 99 + 201 = 300 ms: a runs at 100, i at 150, b1 at 200 and i again at 300, since a timer due
    // exactly at the end still runs. The start is a whole second, so the remainder is 300.
    ASSERT_TRUE(h.advance_clock(201ms));
    EXPECT_EQ(run("return [__fired, Date.now() % 1000];"), json::parse(R"([["a", "i", "b1", "i"], 300])"));
    ASSERT_TRUE(run("clearInterval(__interval);").is_null());
    ASSERT_TRUE(h.advance_clock(1000ms));
    EXPECT_EQ(run("return __fired.length;"), 4);
}

TEST_F(Harness, ScriptedNativeRecordsAnswersAndHolds) {
    ASSERT_TRUE(h.open("index.html"));
    ASSERT_TRUE(h.wait_for_calls("desktop_get_state", 1));
    const RecordedCall &first = h.native().calls()[0];
    EXPECT_EQ(first.window_label, "main");
    EXPECT_EQ(first.sender_url, "quorix://localhost/index.html");

    // The single answer is used up by the first x_echo call; the second call reaches the handler,
    // which echoes its arguments.
    h.native().answer_once("x_echo", json{{"n", 1}});
    h.native().on("x_echo", [](const RecordedCall &call) -> shell::CommandResult { return call.args; });
    h.native().hold_once("x_slow");
    EXPECT_EQ(run("return await window.quorix.invoke('x_echo', {a: 1});"), json({{"n", 1}}));
    EXPECT_EQ(run("return await window.quorix.invoke('x_echo', {a: 2});"), json({{"a", 2}}));
    EXPECT_EQ(run("return await window.quorix.invoke('x_other').catch((e) => 'failed: ' + e);"),
              "failed: no scripted answer for x_other");
    // The promise is kept on the window and not returned: run would wait for it, while the reply
    // is released only further down in this test.
    ASSERT_TRUE(run("window.__slow = window.quorix.invoke('x_slow', {}).then((v) => 'done ' + v);").is_null());
    ASSERT_TRUE(h.wait_for_calls("x_slow", 1));
    EXPECT_EQ(h.native().held("x_slow"), 1u);
    ASSERT_TRUE(h.native().release("x_slow", json("late")));
    EXPECT_EQ(run("return await window.__slow;"), "done late");
    // The one held call has been answered, so a second release finds nothing and says so.
    EXPECT_FALSE(h.native().release("x_slow", json(nullptr)));
    EXPECT_EQ(h.native().calls("x_echo").size(), 2u);

    ASSERT_TRUE(run("window.__heard = []; await window.quorix.listen('quorix-test-event', (e) => "
                    "__heard.push(e.payload));").is_null());
    h.emit("main", "quorix-test-event", json{{"value", 7}});
    // The page gets the event while the loop turns, so the test polls for its effect.
    EXPECT_TRUE(h.wait_for("window.__heard.length === 1"));
    EXPECT_EQ(run("return __heard[0];"), json({{"value", 7}}));
}

TEST_F(Harness, DialogsAreAnsweredAndRecorded) {
    ASSERT_TRUE(h.open("index.html"));
    h.answer_next_confirmation(true);
    // The alert uses up no queued answer. The first confirm takes the queued yes, the second falls
    // back to the standing no.
    EXPECT_EQ(run("alert('hello'); return [confirm('first?'), confirm('second?')];"), json::array({true, false}));
    h.answer_confirmations(true);
    EXPECT_EQ(run("return confirm('third?');"), true);
    ASSERT_EQ(h.dialogs().size(), 4u);
    EXPECT_EQ(h.dialogs()[0].kind, "alert");
    EXPECT_EQ(h.dialogs()[0].message, "hello");
    EXPECT_EQ(h.dialogs()[2].message, "second?");
    EXPECT_FALSE(h.dialogs()[2].answer);
}

TEST_F(Harness, DownloadsAreCaptured) {
    quorix::testing::TempDir folder;
    h.capture_downloads(folder.path());
    ASSERT_TRUE(h.open("index.html"));
    ASSERT_TRUE(run("const link = document.createElement('a');"
                    "link.href = URL.createObjectURL(new Blob(['{\"a\":1}'], {type: 'application/json'}));"
                    "link.download = 'export-2030-01-02.json'; document.body.append(link); link.click(); link.remove();")
                    .is_null());
    // The record exists as soon as the download starts, so waiting for an entry alone could read
    // the file before it is written.
    ASSERT_TRUE(h.test_shell().wait_until([&] { return !h.downloads().empty() && h.downloads()[0].finished; }));
    const Download &download = h.downloads()[0];
    EXPECT_EQ(download.suggested_name, "export-2030-01-02.json");
    EXPECT_EQ(download.destination, folder.path() / "export-2030-01-02.json");
    EXPECT_EQ(quorix::testing::read_bytes(download.destination), "{\"a\":1}");
    EXPECT_EQ(download.error, "");
}

}  // namespace
}  // namespace quorix::pages::testing
