// The chooser's assistant dialog as shipped, in a real WebKitGTK window, against the scripted native side:
// what it shows for an account and its memories, what each control sends and does with the answer, how it
// closes, and the export saved by the shell in the user's download folder.
//
// The process runs in a time zone west of UTC (Los Angeles) and with XDG_CONFIG_HOME in a private folder
// whose user-dirs.dirs names the download folder; both are set before the shell starts.
#include "dialog_support.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace quorix::pages::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char *kAssistantKey = "quorix.personalAssistantUserId";
constexpr const char *kList = "desktop_list_personal_memories";
constexpr const char *kUpdate = "desktop_update_personal_assistant";

struct Machine {
    quorix::testing::TempDir config;
    fs::path downloads = config / "Downloads";
    PageHarness *harness = nullptr;
};

Machine &machine() {
    static Machine *made = [] {
        auto *m = new Machine;
        fs::create_directories(m->downloads);
        quorix::testing::write_bytes(m->config / "user-dirs.dirs",
                                     "XDG_DOWNLOAD_DIR=\"" + m->downloads.string() + "\"\n");
        ::setenv("XDG_CONFIG_HOME", m->config.path().c_str(), 1);
        HarnessOptions options;
        options.language = "en-US";
        options.time_zone = "America/Los_Angeles";
        auto started = PageHarness::start(std::move(options));
        if (!started) ADD_FAILURE() << started.error();
        else m->harness = *started;
        return m;
    }();
    if (!made->harness) throw std::runtime_error("no page harness");
    return *made;
}

json memory(const std::string &id, const std::string &value, json changes = json::object()) {
    json m = {{"id", id}, {"kind", "fact"}, {"value", value}, {"updatedAt", "2024-01-02T12:00:00Z"}};
    m.update(changes);
    return m;
}

// Ada's personal connection.
json account(std::string assistant_name = "Zuli", std::string onboarding_state = "completed", bool enabled = true) {
    return identity({.user_id = "u-ada",
                     .user_email = "ada@quorix.test",
                     .assistant_name = std::move(assistant_name),
                     .enabled = enabled,
                     .onboarding_state = std::move(onboarding_state)});
}

class AssistantDialog : public DialogPageTest {
protected:
    AssistantDialog() : DialogPageTest(*machine().harness) {}
    void SetUp() override {
        h.reset();
        for (const auto &entry : fs::directory_iterator(machine().downloads)) fs::remove_all(entry.path());
    }

    // The chooser with `who` as its one account, the dialog opened and its memories `memories`.
    void open_with(const json &who, const json &memories) {
        current_ = who;
        load(snapshot(json::array({who}), json::array()));
        h.native().answer(kList, memories);
        open_dialog();
        ASSERT_TRUE(wait_for("!document.getElementById('assistant-memory-refresh').disabled"));
    }

    // The service's answer to a settings change: the page's identity with the change applied.
    void answer_updates() {
        h.native().on(kUpdate, [this](const RecordedCall &call) -> shell::CommandResult {
            for (const auto &[key, changed] : call.args.items())
                if (key != "userId") current_[key] = changed;
            return current_;
        });
    }

    json stored() { return value("localStorage.getItem(" + js(kAssistantKey) + ")"); }

    json current_;
};

TEST_F(AssistantDialog, OpeningShowsTheAccountFocusesCloseAndLoadsTheMemories) {
    struct Case {
        const char *onboarding;
        const char *name;
        const char *title, *primary;
    };
    const Case kCases[] = {
        {"completed", "Ava", "Personal assistant \u00b7 Ava", "Done"},
        {"pending", "Ava", "Meet Ava", "Continue with Ava"},
        {"in_progress", "", "Meet Zuli", "Continue with Zuli"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.onboarding);
        h.reset();
        const json who = account(c.name, c.onboarding);
        load(snapshot(json::array({who}), json::array()));
        h.native().hold_once(kList);
        open_dialog();
        EXPECT_EQ(text("#assistant-dialog-title"), c.title);
        EXPECT_EQ(text("#assistant-onboarding-done"), c.primary);
        EXPECT_EQ(text("#assistant-dialog-account"), "ada@quorix.test");
        EXPECT_EQ(value("document.activeElement.id"), "assistant-dialog-close");
        // While the load runs: its text, and Refresh disabled.
        ASSERT_TRUE(h.wait_for_calls(kList, 1));
        EXPECT_EQ(text("#assistant-memory-list"), "Loading personal memories\u2026");
        EXPECT_TRUE(is_disabled("#assistant-memory-refresh"));
        ASSERT_TRUE(h.native().release(kList, json::array()));
        expect_text("#assistant-memory-list", "Nothing saved yet. Ask Zuli to remember something when you want it kept.");
        EXPECT_FALSE(is_disabled("#assistant-memory-refresh"));
        EXPECT_EQ(text("#assistant-memory-count"), "0 memories");
        EXPECT_EQ(h.native().calls(kList)[0].args, json({{"userId", "u-ada"}}));
    }

    // The settings from the identity; the count follows the list's length, singular for one.
    const json who = account("Zuli", "completed", false);
    json settings = who;
    settings["memoryEnabled"] = false;
    settings["memoryCaptureMode"] = "automatic";
    settings["memoryPaused"] = true;
    settings["memoryCount"] = 7;
    h.reset();
    open_with(settings, json::array({memory("m-1", "Likes tea")}));
    EXPECT_EQ(value("[...document.querySelectorAll('.assistant-settings input')].map((n) => n.checked)"),
              json({false, false, true}));
    EXPECT_EQ(value("document.getElementById('assistant-memory-capture').value"), "automatic");
    EXPECT_EQ(text("#assistant-memory-count"), "1 memory");
    h.native().answer(kList, json::array({memory("m-1", "Likes tea"), memory("m-2", "Lives in Lisbon")}));
    click("#assistant-memory-refresh");
    expect_text("#assistant-memory-count", "2 memories");
    EXPECT_EQ(texts(".memory-value"), (std::vector<std::string>{"Likes tea", "Lives in Lisbon"}));
}

TEST_F(AssistantDialog, MemoryRowsShowKindAndDate) {
    open_with(account(), json::array({
                             memory("m-1", "Likes tea"),
                             memory("m-2", "No kind", {{"kind", nullptr}}),
                             memory("m-3", "Underscores", {{"kind", "travel_home_base"}}),
                             memory("m-4", "Bad date", {{"updatedAt", "last tuesday"}}),
                             memory("m-5", "No date", {{"kind", ""}, {"updatedAt", nullptr}}),
                         }));
    EXPECT_EQ(texts(".memory-detail"),
              (std::vector<std::string>{"fact \u00b7 updated 1/2/24", "personal \u00b7 updated 1/2/24",
                                        "travel home base \u00b7 updated 1/2/24", "fact", "personal"}));
    EXPECT_EQ(texts(".memory-row:first-child button"), (std::vector<std::string>{"Copy to workspace\u2026", "Forget"}));

    // A picture of the dialog for people to look at, in QUORIX_SCREENSHOT_DIR when that is set.
    if (const char *folder = std::getenv("QUORIX_SCREENSHOT_DIR"); folder != nullptr && *folder != '\0') {
        fs::create_directories(folder);
        EXPECT_TRUE(h.snapshot(fs::path(folder) / "assistant-dialog.png"));
    }
}

TEST_F(AssistantDialog, AMemoryValueHoldingMarkupIsShownAsText) {
    const std::string markup = "<img id=\"injected\" src=\"x\" onerror=\"window.injected = 1\"><b>bold</b>";
    open_with(account(), json::array({memory("m-1", markup, {{"kind", "<i>kind</i>"}})}));
    EXPECT_EQ(text(".memory-value"), markup);
    EXPECT_EQ(value("document.querySelectorAll('#assistant-memory-list img, #assistant-memory-list b, "
                    "#assistant-memory-list i').length"),
              0);
    EXPECT_EQ(value("window.injected === undefined"), true);
    h.native().hold_once("desktop_forget_personal_memory");
    click(".memory-forget-action");
    expect_dialog_status("Forgetting \u201c" + markup + "\u201d\u2026", false);
    EXPECT_EQ(value("document.querySelectorAll('#assistant-dialog-status *').length"), 0);
}

TEST_F(AssistantDialog, ClosingByTheCloseButtonAClickOutsideTheCardOrEscape) {
    const std::pair<const char *, const char *> kWays[] = {
        {"close button", "document.getElementById('assistant-dialog-close').click();"},
        {"outside the card", "document.getElementById('assistant-dialog').click();"},
        {"Escape", "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"},
    };
    open_with(account(), json::array());
    for (const auto &[way, script] : kWays) {
        SCOPED_TRACE(way);
        if (!dialog_open()) open_dialog();
        // A click inside the card keeps it open.
        click("#assistant-dialog .dialog-card");
        EXPECT_TRUE(dialog_open());
        ASSERT_TRUE(h.run(script));
        EXPECT_FALSE(dialog_open());
        EXPECT_EQ(value("document.getElementById('assistant-dialog').dataset.userId === undefined"), true);
    }
    // Closed, the controls act for nobody.
    ASSERT_TRUE(h.run("const box = document.getElementById('assistant-enabled');"
                      "box.checked = !box.checked; box.dispatchEvent(new Event('change'));"));
    EXPECT_TRUE(h.native().calls(kUpdate).empty());
}

TEST_F(AssistantDialog, EachSettingSendsOnlyItsChangeAndShowsItsMessage) {
    struct Case {
        const char *what;
        std::string script;  // changes the control as the user would
        json sent;
        const char *message;
    };
    const auto box = [](const char *id) { return "document.getElementById('" + std::string(id) + "').click();"; };
    const auto capture = [](const char *mode) {
        return "const select = document.getElementById('assistant-memory-capture');"
               "if (![...select.options].some((o) => o.value === '" + std::string(mode) + "')) select.add(new Option('x', '" +
               mode + "'));"
               "select.value = '" + mode + "'; select.dispatchEvent(new Event('change'));";
    };
    const Case kCases[] = {
        {"enabled off", box("assistant-enabled"), {{"enabled", false}}, "Zuli is paused. Developer remains available."},
        {"enabled on", box("assistant-enabled"), {{"enabled", true}}, "Zuli is enabled."},
        {"memory off", box("assistant-memory-enabled"), {{"memoryEnabled", false}}, "Personal memory is disabled."},
        {"memory on", box("assistant-memory-enabled"), {{"memoryEnabled", true}}, "Personal memory is enabled."},
        {"capture automatic", capture("automatic"), {{"memoryCaptureMode", "automatic"}},
         "Zuli may save safe personal facts automatically. Sensitive or conflicting facts still require review."},
        {"capture off", capture("off"), {{"memoryCaptureMode", "off"}},
         "New memory capture is off. Existing memories remain available."},
        {"capture review", capture("review"), {{"memoryCaptureMode", "review"}},
         "Zuli will ask before saving suggested knowledge."},
        {"capture other", capture("weekly"), {{"memoryCaptureMode", "weekly"}}, "Memory capture updated."},
        {"paused on", box("assistant-memory-paused"), {{"memoryPaused", true}},
         "Private session is on. Recall and saving are paused."},
        {"paused off", box("assistant-memory-paused"), {{"memoryPaused", false}}, "Private session is off."},
    };
    open_with(account(), json::array());
    answer_updates();
    std::size_t calls = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        h.native().hold_once(kUpdate);
        ASSERT_TRUE(h.run(c.script));
        ASSERT_TRUE(h.wait_for_calls(kUpdate, ++calls));
        expect_dialog_status("Saving\u2026", false);
        json expected = c.sent;
        expected["userId"] = "u-ada";
        EXPECT_EQ(h.native().calls(kUpdate).back().args, expected);
        for (const auto &[key, changed] : c.sent.items()) current_[key] = changed;
        ASSERT_TRUE(h.native().release(kUpdate, current_));
        expect_dialog_status(c.message, false);
    }
    // The answered identity replaced the page's copy: the chooser's Developer switch follows it.
    EXPECT_EQ(value("document.querySelector('.toggle input').checked"), true);
}

TEST_F(AssistantDialog, AFailedChangeRestoresTheControlAndOnlySuccessTouchesLocalStorage) {
    open_with(account("Zuli", "completed", false), json::array());
    EXPECT_EQ(stored(), nullptr);

    h.native().fail_once(kUpdate, "Could not update Zuli: connection refused");
    click("#assistant-enabled");
    expect_dialog_status("Could not update Zuli: connection refused", true);
    EXPECT_EQ(value("document.getElementById('assistant-enabled').checked"), false);
    EXPECT_EQ(stored(), nullptr);

    answer_updates();
    click("#assistant-enabled");
    expect_dialog_status("Zuli is enabled.", false);
    EXPECT_EQ(value("document.getElementById('assistant-enabled').checked"), true);
    EXPECT_EQ(stored(), "u-ada");

    h.native().fail_once(kUpdate, "Quorix returned HTTP 500 Internal Server Error");
    click("#assistant-enabled");
    expect_dialog_status("Quorix returned HTTP 500 Internal Server Error", true);
    EXPECT_EQ(value("document.getElementById('assistant-enabled').checked"), true);
    EXPECT_EQ(stored(), "u-ada");

    click("#assistant-enabled");
    expect_dialog_status("Zuli is paused. Developer remains available.", false);
    EXPECT_EQ(stored(), nullptr);

    // A choice that fails goes back too.
    h.native().fail_once(kUpdate, "nope");
    ASSERT_TRUE(h.run("const select = document.getElementById('assistant-memory-capture');"
                      "select.value = 'off'; select.dispatchEvent(new Event('change'));"));
    expect_dialog_status("nope", true);
    EXPECT_EQ(value("document.getElementById('assistant-memory-capture').value"), "review");
}

TEST_F(AssistantDialog, CopyToWorkspaceAndForget) {
    open_with(account(), json::array({memory("m-1", "Likes tea"), memory("m-2", "Lives in Lisbon")}));
    const std::string copy = ".memory-row[data-memory-id=\"m-2\"] .memory-copy-action";
    const std::string forget = ".memory-row[data-memory-id=\"m-2\"] .memory-forget-action";

    h.native().hold_once("desktop_create_personal_workspace_promotion");
    click(copy);
    expect_dialog_status("Preparing a review for \u201cLives in Lisbon\u201d\u2026", false);
    EXPECT_TRUE(is_disabled(copy));
    ASSERT_TRUE(h.native().release("desktop_create_personal_workspace_promotion",
                                   json({{"userCode", "REVW-1234"}, {"expiresAt", kCurrent}})));
    expect_dialog_status(
        "Review code REVW-1234 opened in your browser. No workspace copy exists until you approve it there.", false);
    EXPECT_FALSE(is_disabled(copy));
    EXPECT_EQ(h.native().calls("desktop_create_personal_workspace_promotion")[0].args,
              json({{"userId", "u-ada"}, {"memoryId", "m-2"}}));

    h.native().fail_once("desktop_create_personal_workspace_promotion", "Quorix returned HTTP 404 Not Found");
    click(copy);
    expect_dialog_status("Quorix returned HTTP 404 Not Found", true);
    EXPECT_FALSE(is_disabled(copy));

    h.native().fail_once("desktop_forget_personal_memory", "Could not forget the memory: timed out");
    click(forget);
    expect_dialog_status("Could not forget the memory: timed out", true);
    EXPECT_FALSE(is_disabled(forget));

    h.native().hold_once("desktop_forget_personal_memory");
    click(forget);
    expect_dialog_status("Forgetting \u201cLives in Lisbon\u201d\u2026", false);
    EXPECT_TRUE(is_disabled(forget));
    h.native().answer(kList, json::array({memory("m-1", "Likes tea")}));
    const std::size_t lists = h.native().calls(kList).size();
    ASSERT_TRUE(h.native().release("desktop_forget_personal_memory", json(nullptr)));
    expect_dialog_status("Memory forgotten.", false);
    EXPECT_EQ(h.native().calls(kList).size(), lists + 1);
    EXPECT_EQ(h.native().calls("desktop_forget_personal_memory").back().args,
              json({{"userId", "u-ada"}, {"memoryId", "m-2"}}));
    EXPECT_EQ(texts(".memory-value"), (std::vector<std::string>{"Likes tea"}));
    EXPECT_EQ(text("#assistant-memory-count"), "1 memory");
}

TEST_F(AssistantDialog, AFailedLoadEmptiesTheListAndShowsTheError) {
    open_with(account(), json::array({memory("m-1", "Likes tea")}));
    h.native().fail_once(kList, "Could not load personal memories: connection reset");
    click("#assistant-memory-refresh");
    expect_dialog_status("Could not load personal memories: connection reset", true);
    EXPECT_EQ(value("document.getElementById('assistant-memory-list').children.length"), 0);
    EXPECT_FALSE(is_disabled("#assistant-memory-refresh"));
}

TEST_F(AssistantDialog, DeleteAllAsksFirst) {
    open_with(account(), json::array({memory("m-1", "Likes tea")}));
    const std::string question = "Delete every personal memory saved for this Quorix account? This cannot be undone.";
    h.answer_next_confirmation(false);
    click("#assistant-delete-all");
    ASSERT_EQ(h.dialogs().size(), 1u);
    EXPECT_EQ(h.dialogs()[0].kind, "confirm");
    EXPECT_EQ(h.dialogs()[0].message, question);
    EXPECT_TRUE(h.native().calls("desktop_delete_all_personal_memories").empty());

    h.native().clear_calls();
    h.answer_next_confirmation(true);
    h.native().hold_once("desktop_delete_all_personal_memories");
    h.native().answer(kList, json::array());
    click("#assistant-delete-all");
    expect_dialog_status("Deleting personal memories\u2026", false);
    EXPECT_TRUE(is_disabled("#assistant-delete-all"));
    ASSERT_TRUE(h.native().release("desktop_delete_all_personal_memories", json(nullptr)));
    expect_dialog_status("All personal memories were deleted.", false);
    EXPECT_FALSE(is_disabled("#assistant-delete-all"));
    EXPECT_EQ(h.native().call_names(),
              (std::vector<std::string>{"desktop_delete_all_personal_memories", kList}));
    EXPECT_EQ(h.native().calls()[0].args, json({{"userId", "u-ada"}}));
    EXPECT_EQ(text("#assistant-memory-count"), "0 memories");

    h.answer_next_confirmation(true);
    h.native().fail_once("desktop_delete_all_personal_memories", "Quorix returned HTTP 403 Forbidden");
    click("#assistant-delete-all");
    expect_dialog_status("Quorix returned HTTP 403 Forbidden", true);
    EXPECT_FALSE(is_disabled("#assistant-delete-all"));
}

TEST_F(AssistantDialog, TheExportIsSavedUnderTheUtcDateAndNeverReplacesAnEarlierOne) {
    // 23:30 on 14 January in Los Angeles is 07:30 on the 15th in UTC.
    using namespace std::chrono;
    h.set_clock_start(sys_days{year{2030} / January / 15} + 7h + 30min);
    open_with(account(), json::array());
    ASSERT_EQ(value("[new Date().getDate(), new Date().getHours(), new Date().getMinutes()]"), json({14, 23, 30}));

    const std::string first = R"({"assistant":{"assistantName":"Zuli"},"memories":[{"id":"m-1","value":"é ✓"}]})";
    h.native().hold_once("desktop_export_personal_memories");
    click("#assistant-export");
    expect_dialog_status("Preparing your export\u2026", false);
    EXPECT_TRUE(is_disabled("#assistant-export"));
    ASSERT_TRUE(h.native().release("desktop_export_personal_memories", json(first)));
    expect_dialog_status("Export downloaded.", false);
    EXPECT_FALSE(is_disabled("#assistant-export"));
    EXPECT_EQ(h.native().calls("desktop_export_personal_memories")[0].args, json({{"userId", "u-ada"}}));

    const fs::path named = machine().downloads / "quorix-personal-assistant-2030-01-15.json";
    ASSERT_TRUE(h.test_shell().wait_until([&] { return h.downloads().size() == 1 && h.downloads()[0].finished; }))
        << (h.downloads().empty() ? "no download" : h.downloads()[0].error);
    EXPECT_EQ(h.downloads()[0].suggested_name, "quorix-personal-assistant-2030-01-15.json");
    EXPECT_EQ(h.downloads()[0].destination, named);
    EXPECT_EQ(quorix::testing::read_bytes(named), first);

    // The same day again: the first file stays, the second is saved beside it.
    const std::string second = R"({"memories":[]})";
    h.native().answer_once("desktop_export_personal_memories", json(second));
    click("#assistant-export");
    expect_dialog_status("Export downloaded.", false);
    ASSERT_TRUE(h.test_shell().wait_until([&] { return h.downloads().size() == 2 && h.downloads()[1].finished; }));
    const fs::path beside = machine().downloads / "quorix-personal-assistant-2030-01-15 (1).json";
    EXPECT_EQ(h.downloads()[1].destination, beside);
    EXPECT_EQ(quorix::testing::read_bytes(named), first);
    EXPECT_EQ(quorix::testing::read_bytes(beside), second);

    h.native().fail_once("desktop_export_personal_memories", "Could not export: HTTP 502");
    click("#assistant-export");
    expect_dialog_status("Could not export: HTTP 502", true);
    EXPECT_FALSE(is_disabled("#assistant-export"));
}

TEST_F(AssistantDialog, ThePrimaryActionClosesAndIntroducesTheAssistantAfterOnboarding) {
    struct Case {
        const char *onboarding, *name;
        std::string status;  // empty: the chooser's own status stays
    };
    const Case kCases[] = {
        {"pending", "Ava", "Ava will introduce herself and learn what to call you when you start talking."},
        {"pending", "", "Zuli will introduce herself and learn what to call you when you start talking."},
        {"completed", "Ava", "Choose Developer or connect your first Quorix workspace."},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.onboarding) + " " + c.name);
        h.reset();
        open_with(account(c.name, c.onboarding), json::array());
        click("#assistant-onboarding-done");
        EXPECT_FALSE(dialog_open());
        expect_text("#status", c.status);
        EXPECT_FALSE(has_error_mark("#status"));
    }
}

}  // namespace
}  // namespace quorix::pages::testing
