// The context chooser as shipped, in a real WebKitGTK window, against the scripted native side: what it shows
// for the saved connections, what each control calls and does with the answer, the launch requests of its
// address, and the local-storage choice of the assistant that joins Developer.
#include "chooser_records.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace quorix::pages::testing {
namespace {

using namespace std::chrono_literals;

// The page's own local-storage key. One test removes it by a literal with the same text, so a
// change here has to reach that script too.
constexpr const char *kAssistantKey = "quorix.personalAssistantUserId";

// Two accounts: Ada with a personal connection and two workspaces, Bo with a personal connection whose
// assistant has no name and one workspace.
json ada() { return identity({.user_id = "u-ada", .user_email = "ada@quorix.test", .assistant_name = "Ava"}); }
// The empty assistant name makes the page fall back: its default name appears in the hint and the
// option line, and the manage button says "personal assistant" instead of a name.
json bo() {
    return identity({.user_id = "u-bo", .user_email = "bo@quorix.test", .user_label = "Bo", .assistant_name = ""});
}
// Scopes, permissions and role are left to the profile helper's defaults, which the card shows as
// "Admin" with "7 packs".
json acme() {
    return profile({.id = "p-acme", .workspace_label = "Acme Travel", .user_id = "u-ada",
                    .user_email = "ada@quorix.test"});
}
// One permission key without the allow-all flag, so the card counts a single pack: "Member" and "1
// pack".
json globex() {
    return profile({.id = "p-globex", .workspace_label = "Globex Tasks", .user_id = "u-ada",
                    .user_email = "ada@quorix.test", .scopes = {"tasks:read"}, .permission_keys = {"tool.shared.tasks.view"},
                    .permission_allow_all = false, .role = "member", .vertical = "Tasks"});
}
// The one workspace of u-bo. Tests that select a user rely on it to see whether the cards are
// filtered.
json initech() {
    return profile({.id = "p-initech", .workspace_label = "Initech", .user_id = "u-bo", .user_email = "bo@quorix.test",
                    .user_label = "Bo", .scopes = {"voice:read"}, .role = "owner", .vertical = "Voice"});
}
// No Desktop pack, but transcript filing.
json minutes() {
    // The meetings:write scope is what earns this profile a card that opens the recorder instead
    // of a workspace.
    return profile({.id = "p-minutes", .workspace_label = "Minutes Co", .user_id = "u-ada",
                    .user_email = "ada@quorix.test", .scopes = {"meetings:write"}, .vertical = "Meetings"});
}
// Neither.
json ledger() {
    return profile({.id = "p-ledger", .workspace_label = "Ledger Ops", .user_id = "u-ada",
                    .user_email = "ada@quorix.test", .scopes = {"finance:read"}, .vertical = "Finance"});
}

const std::string kStatus = "#status";
// The selector contains double quotes, so callers place it in single-quoted script text or pass it
// through js(). They append to it to reach parts inside the card, or " + .connection-manage" for
// the controls that follow it.
std::string card(const std::string &profile_id) { return "[data-profile-id=\"" + profile_id + "\"]"; }

// A test scripts the native answers first, then loads the page or clicks, then reads the page
// back. The reading helpers record a failed script as a test failure and return an empty value, so
// the remaining checks still run.
class ChooserPage : public ::testing::Test {
protected:
    PageHarness &h = harness();
    void SetUp() override { h.reset(); }

    // Loads the chooser with this state and waits until it has acted on it.
    void load(const json &state, const std::string &query = "") {
        // Set before the page opens, because the page asks for its state while loading. The answer
        // stands for later loads too, until a test replaces it; answer_once serves a single call.
        h.native().answer("desktop_get_state", state);
        ASSERT_TRUE(h.open("index.html" + query));
        // Waits for the loading text to go instead of for a certain text, since the states passed
        // in lead to different status lines.
        ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent !== 'Loading profiles\u2026'"));
    }

    // The text is placed after "return", so it has to be one expression. A script of several
    // statements needs a function that is called on the spot, as in the test of the computed
    // styles.
    json value(const std::string &expression) {
        auto result = h.run("return " + expression + ";");
        EXPECT_TRUE(result) << result.error();
        return result ? *result : json();
    }
    std::string text(const std::string &selector) {
        auto result = h.text(selector);
        EXPECT_TRUE(result) << selector << ": " << result.error();
        return result ? *result : std::string();
    }
    // A missing element makes querySelector return null and the script throw, so it is not the
    // same as an element without the attribute.
    bool has(const std::string &selector, const std::string &attribute) {
        return value("document.querySelector(" + js(selector) + ").hasAttribute(" + js(attribute) + ")") == true;
    }
    // Looks at the element's own attribute. An element inside a hidden parent counts as shown
    // here, and whether the attribute really removes the element from view is left to the test of
    // the computed styles.
    bool hidden(const std::string &selector) { return has(selector, "hidden"); }
    bool disabled(const std::string &selector) { return value("document.querySelector(" + js(selector) + ").disabled") == true; }
    // getItem returns null for an absent key, so tests compare with nullptr to say that nothing is
    // remembered.
    json stored() { return value("localStorage.getItem(" + js(kAssistantKey) + ")"); }
    // A fatal failure returns from this helper, while the calling test goes on with its next line.
    void click(const std::string &selector) { ASSERT_TRUE(h.click(selector)) << selector; }
    // Waits for the status line to read `expected`, then checks its error flag.
    void expect_status(const std::string &expected, bool error) {
        // The text is awaited because native calls answer later. The error flag is then read once,
        // so the page has to change both together.
        EXPECT_TRUE(h.wait_for("document.getElementById('status').textContent === " + js(expected)))
            << "status: " << text(kStatus) << "\nexpected: " << expected;
        EXPECT_EQ(has(kStatus, "data-error"), error) << expected;
    }
    std::vector<std::string> card_texts(const std::string &selector) {
        // The texts come in document order, so the expected lists also check how the page sorts
        // its cards and options.
        return value("[...document.querySelectorAll(" + js(selector) + ")].map((n) => n.textContent)");
    }
    std::string address() { return value("location.href"); }
    // A picture of the window for people to look at, in QUORIX_SCREENSHOT_DIR when that is set.
    void snapshot_for_the_record(const std::string &name) {
        const char *folder = std::getenv("QUORIX_SCREENSHOT_DIR");
        // Without the variable, or with an empty one, no picture is taken and nothing is checked.
        if (folder == nullptr || *folder == '\0') return;
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(h.snapshot(std::filesystem::path(folder) / name));
    }
};

TEST_F(ChooserPage, NothingConnected) {
    // Holding the answer keeps the page in its loading state long enough to read the first status
    // text. It has to be set before the page opens.
    h.native().hold_once("desktop_get_state");
    ASSERT_TRUE(h.open("index.html"));
    ASSERT_TRUE(h.wait_for_calls("desktop_get_state", 1));
    EXPECT_EQ(text(kStatus), "Loading profiles\u2026");
    ASSERT_TRUE(h.native().release("desktop_get_state", snapshot(json::array(), json::array())));

    expect_status("Choose Developer or connect your first Quorix workspace.", false);
    EXPECT_EQ(text("#identity-title"), "No Quorix account connected");
    EXPECT_EQ(text("#identity-detail"), "Connect your account for Zuli, or add a business workspace.");
    EXPECT_EQ(text("#identity-avatar"), "Q");
    EXPECT_EQ(value("document.getElementById('identity-options').children.length"), 0);
    EXPECT_TRUE(hidden("#identity-sign-out"));
    EXPECT_TRUE(hidden("#identity-manage-assistant"));
    EXPECT_TRUE(hidden("#identity-menu"));
    EXPECT_EQ(text(".companion-account"), "Connect account");
    EXPECT_FALSE(hidden(".companion-account"));
    EXPECT_EQ(text(".toggle-state"), "Not connected");
    // With no identity there is nothing to switch, so the toggle is locked and the button beside
    // it offers to connect an account.
    EXPECT_TRUE(disabled(".toggle input"));
    EXPECT_EQ(text(".companion-hint"), "Connect your Quorix account for private voice and memory.");
    EXPECT_EQ(value("document.getElementById('workspace-contexts').children.length"), 0);
    EXPECT_EQ(card_texts(".context-group h2"), (std::vector<std::string>{"Developer projects", "Quorix workspaces"}));
    EXPECT_EQ(text("#connect"), "Add workspace");
    EXPECT_TRUE(hidden("#authorization"));
    EXPECT_TRUE(hidden("#assistant-dialog"));
    // Showing the empty chooser takes a single native call, and its argument is an empty object.
    EXPECT_EQ(h.native().call_names(), (std::vector<std::string>{"desktop_get_state"}));
    EXPECT_EQ(h.native().calls()[0].args, json::object());
}

TEST_F(ChooserPage, OneAccountWithAPersonalConnectionAndTwoWorkspaces) {
    load(snapshot(json::array({ada()}), json::array({acme(), globex()})));
    expect_status("Choose a local project or cloud workspace.", false);
    EXPECT_EQ(text("#identity-title"), "Connected as ada@quorix.test");
    EXPECT_EQ(text("#identity-detail"), "Ada \u00b7 Personal assistant connected \u00b7 2 workspaces");
    EXPECT_EQ(text("#identity-avatar"), "A");
    EXPECT_EQ(card_texts("#identity-options .option-label"), (std::vector<std::string>{"ada@quorix.test"}));
    EXPECT_EQ(text("#identity-options .option-detail"), "Ava connected \u00b7 2 workspaces");
    EXPECT_EQ(text("#identity-options .option-current"), "Current");
    EXPECT_FALSE(hidden("#identity-sign-out"));
    EXPECT_EQ(text("#identity-sign-out"), "Sign out ada@quorix.test from this Mac");
    EXPECT_FALSE(hidden("#identity-manage-assistant"));
    EXPECT_EQ(text("#identity-manage-assistant"), "Manage Ava");

    EXPECT_EQ(card_texts(".workspace-card .card-title"), (std::vector<std::string>{"Acme Travel", "Globex Tasks"}));
    // Each line joins the account, the role and the number of packs. The singular "1 pack" is
    // checked next to "7 packs".
    EXPECT_EQ(card_texts(".workspace-card .card-line"),
              (std::vector<std::string>{"ada@quorix.test \u00b7 Admin \u00b7 7 packs",
                                        "ada@quorix.test \u00b7 Member \u00b7 1 pack"}));
    EXPECT_EQ(card_texts(".workspace-card .card-tag"), (std::vector<std::string>{"Travel", "Tasks"}));
    EXPECT_EQ(card_texts(".workspace-card .card-avatar"), (std::vector<std::string>{"A", "G"}));
    EXPECT_EQ(value("document.querySelector('[aria-label=\"Manage Acme Travel connection\"]').textContent"),
              "\u2022\u2022\u2022");

    // The Developer card follows the one current, enabled identity and remembers it.
    EXPECT_EQ(text(".developer-card .card-title"), "Developer");
    EXPECT_EQ(text(".developer-card .card-avatar"), "</>");
    EXPECT_EQ(text(".developer-card .card-line"), "This Mac \u00b7 Full local access");
    EXPECT_EQ(value("document.querySelector('.toggle input').checked"), true);
    EXPECT_EQ(text(".toggle-state"), "On");
    EXPECT_EQ(text(".companion-hint"), "Ava follows ada@quorix.test. Developer stays local.");
    EXPECT_TRUE(hidden(".companion-account"));
    // Nobody chose an account. With one current, enabled identity the page settles on it and
    // stores its id during the render.
    EXPECT_EQ(stored(), "u-ada");

    // Manage opens the assistant dialog's layer for the account.
    click("#identity");
    click("#identity-manage-assistant");
    EXPECT_TRUE(hidden("#identity-menu"));
    EXPECT_FALSE(hidden("#assistant-dialog"));
    // The dialog takes its account from this data attribute, which ties it to the identity whose
    // manage button was clicked.
    EXPECT_EQ(value("document.getElementById('assistant-dialog').dataset.userId"), "u-ada");
}

TEST_F(ChooserPage, TwoAccountsAndTheirSelection) {
    // Two of the three workspaces belong to u-ada and one to u-bo. The option lines below repeat
    // that split, with the singular form for u-bo.
    load(snapshot(json::array({ada(), bo()}), json::array({acme(), globex(), initech()})));
    EXPECT_EQ(text("#identity-title"), "2 Quorix identities connected");
    EXPECT_EQ(text("#identity-detail"), "3 workspaces on this Mac");
    EXPECT_EQ(text("#identity-avatar"), "2");
    EXPECT_EQ(card_texts("#identity-options .option-label"),
              (std::vector<std::string>{"All connected users", "ada@quorix.test", "bo@quorix.test"}));
    EXPECT_EQ(card_texts("#identity-options .option-detail"),
              (std::vector<std::string>{"2 assistant accounts \u00b7 3 workspaces", "Ava connected \u00b7 2 workspaces",
                                        "Zuli connected \u00b7 1 workspace"}));
    EXPECT_EQ(value("[...document.querySelectorAll('#identity-options .identity-option')].map((o) => "
                    "o.hasAttribute('data-active'))"),
              json::array({true, false, false}));
    // Signing out and managing an assistant need one account to act on, so both are hidden while
    // all users are shown.
    EXPECT_TRUE(hidden("#identity-sign-out"));
    EXPECT_TRUE(hidden("#identity-manage-assistant"));
    EXPECT_EQ(card_texts(".workspace-card .card-title"),
              (std::vector<std::string>{"Acme Travel", "Globex Tasks", "Initech"}));

    // The first option is active, yet it carries no "Current" mark: that word is reserved for a
    // single selected account.
    EXPECT_EQ(value("document.querySelectorAll('#identity-options .option-current').length"), 0);
    snapshot_for_the_record("chooser-two-accounts.png");

    // Two current identities, none remembered, nobody selected: Developer asks for an account.
    EXPECT_EQ(text(".companion-account"), "Choose account");
    EXPECT_EQ(text(".companion-hint"), "Choose which Quorix account Zuli should follow.");
    // With two candidates the page does not guess, so the key stays absent until a choice is made.
    EXPECT_EQ(stored(), nullptr);
    click(".companion-account");
    EXPECT_FALSE(hidden("#identity-menu"));
    EXPECT_EQ(value("document.getElementById('identity').getAttribute('aria-expanded')"), "true");
    expect_status("Choose the Quorix account whose personal assistant should join Developer.", false);

    snapshot_for_the_record("chooser-two-accounts-menu.png");

    // Choosing Bo shows Bo's workspaces and follows Bo's assistant, whose name is empty.
    click("#identity-options .identity-option:nth-child(3)");
    // The third option is u-bo, because the entry for all users comes first in the list.
    expect_status("Showing bo@quorix.test's workspaces.", false);
    EXPECT_TRUE(hidden("#identity-menu"));
    EXPECT_EQ(card_texts(".workspace-card .card-title"), (std::vector<std::string>{"Initech"}));
    EXPECT_EQ(text("#identity-title"), "Connected as bo@quorix.test");
    EXPECT_EQ(text("#identity-detail"), "Bo \u00b7 Personal assistant connected \u00b7 1 workspace");
    EXPECT_EQ(text("#identity-avatar"), "B");
    EXPECT_EQ(text("#identity-options [data-active] .option-label"), "bo@quorix.test");
    EXPECT_EQ(text("#identity-options [data-active] .option-current"), "Current");
    EXPECT_EQ(text("#identity-manage-assistant"), "Manage personal assistant");
    EXPECT_EQ(text(".companion-hint"), "Zuli follows bo@quorix.test. Developer stays local.");
    // Selecting an account in the menu also makes its assistant the remembered one.
    EXPECT_EQ(stored(), "u-bo");

    click("#identity");
    click("#identity-options .identity-option:nth-child(1)");
    expect_status("Showing workspaces for all connected users.", false);
    EXPECT_EQ(card_texts(".workspace-card .card-title").size(), 3u);
    // The remembered account now settles the Developer card without a selection.
    EXPECT_EQ(text(".companion-hint"), "Zuli follows bo@quorix.test. Developer stays local.");

    // With the choice forgotten, Developer launches without an assistant.
    ASSERT_TRUE(h.run("localStorage.removeItem('quorix.personalAssistantUserId');"));
    // The reload makes the page decide afresh from the emptied storage. With two current
    // identities and nothing remembered it ends up without an assistant.
    load(snapshot(json::array({ada(), bo()}), json::array({acme(), globex(), initech()})));
    // Held so that the state in between can be read: the opening text and the locked controls.
    h.native().hold_once("desktop_launch_developer");
    click(".developer-card");
    ASSERT_TRUE(h.wait_for_calls("desktop_launch_developer", 1));
    // No assistant is sent as an explicit null and not as a missing argument.
    EXPECT_EQ(h.native().calls("desktop_launch_developer")[0].args, json({{"assistantUserId", nullptr}}));
    EXPECT_EQ(text(kStatus), "Opening Developer on this Mac\u2026");
    EXPECT_TRUE(disabled(".developer-card"));
    EXPECT_TRUE(disabled("#connect"));
    // On failure the page stays, so its cards and the add button have to become usable again.
    ASSERT_TRUE(h.native().release("desktop_launch_developer", fail("Could not start Quorix Developer: no runtime")));
    expect_status("Could not start Quorix Developer: no runtime", true);
    EXPECT_FALSE(disabled(".developer-card"));
    EXPECT_FALSE(disabled("#connect"));
}

TEST_F(ChooserPage, RecorderOnlyAndUnavailableCards) {
    load(snapshot(json::array({ada()}), json::array({minutes(), ledger()})));
    const std::string filing = card("p-minutes"), closed = card("p-ledger");
    EXPECT_TRUE(has(filing, "data-recorder-only"));
    EXPECT_FALSE(disabled(filing));
    EXPECT_EQ(value("document.querySelector('" + filing + "').title"),
              "Open Quorix Recorder with Minutes Co selected for transcript filing");
    EXPECT_EQ(text(filing + " .card-line"), "ada@quorix.test \u00b7 Transcript filing");
    EXPECT_EQ(text(filing + " .card-tag"), "Recorder");

    EXPECT_TRUE(has(closed, "data-unavailable"));
    EXPECT_TRUE(disabled(closed));
    EXPECT_EQ(value("document.querySelector('" + closed + "').title"), "Ledger Ops is available in Quorix Operations");
    EXPECT_EQ(text(closed + " .card-line"), "ada@quorix.test \u00b7 Use Quorix Operations");
    EXPECT_EQ(text(closed + " .card-tag"), "Not available");
    // A disabled button gets no click event. That nothing was launched is checked at the end of
    // the test.
    click(closed);

    h.native().hold_once("desktop_open_recorder");
    click(filing);
    ASSERT_TRUE(h.wait_for_calls("desktop_open_recorder", 1));
    // The card passes its profile on, so the recorder can open with this workspace selected.
    EXPECT_EQ(h.native().calls("desktop_open_recorder")[0].args, json({{"preferredProfileId", "p-minutes"}}));
    EXPECT_EQ(text(kStatus), "Opening Recorder for Minutes Co\u2026");
    EXPECT_TRUE(disabled(filing));
    EXPECT_TRUE(disabled("#connect"));
    // The command has no result to report, so success is a plain null.
    ASSERT_TRUE(h.native().release("desktop_open_recorder", json(nullptr)));
    expect_status("Minutes Co is connected as a transcript filing destination.", false);
    EXPECT_FALSE(disabled(filing));
    EXPECT_FALSE(disabled("#connect"));

    // After one success, a failure through the same card must also unlock the controls and show
    // the native text unchanged.
    h.native().fail_once("desktop_open_recorder", "Could not open Quorix Recorder: no display");
    click(filing);
    expect_status("Could not open Quorix Recorder: no display", true);
    EXPECT_FALSE(disabled(filing));
    EXPECT_FALSE(disabled("#connect"));
    // The unavailable card never called anything.
    EXPECT_EQ(h.native().calls("desktop_open_recorder").size(), 2u);
    EXPECT_TRUE(h.native().calls("desktop_launch_profile").empty());
}

TEST_F(ChooserPage, RecorderButton) {
    load(snapshot(json::array(), json::array()));
    h.native().hold_once("desktop_open_recorder");
    click("#open-recorder");
    ASSERT_TRUE(h.wait_for_calls("desktop_open_recorder", 1));
    // Unlike the filing card, this button names no workspace, so its arguments are empty.
    EXPECT_EQ(h.native().calls("desktop_open_recorder")[0].args, json::object());
    EXPECT_TRUE(disabled("#open-recorder"));
    ASSERT_TRUE(h.native().release("desktop_open_recorder", fail("Could not show Quorix Recorder: gone")));
    expect_status("Could not show Quorix Recorder: gone", true);
    EXPECT_FALSE(disabled("#open-recorder"));
}

struct StorageCase {
    const char *name;
    json identities;
    json remembered;  // the key before the load; null: absent
    json stored;      // the key after the render; null: absent
    const char *toggle_state;
    const char *hint;
};

TEST_F(ChooserPage, DeveloperCardSettlesAndRemembersTheAssistant) {
    // Both variants keep the id u-ada and differ from the healthy record in one point, either
    // paused or expired, so a changed outcome can be put down to that point.
    const json ada_off = identity({.user_id = "u-ada", .user_email = "ada@quorix.test", .enabled = false});
    const json ada_old = identity({.user_id = "u-ada", .user_email = "ada@quorix.test", .expires_at = kExpired});
    // A remembered account that is paused keeps the card, shown as Off, even if u-bo could take
    // over, and its key is removed. A remembered account that is expired or unknown is passed
    // over: a single other current, enabled one is taken and stored, while with two of them the
    // page asks and stores nothing.
    const StorageCase cases[] = {
        {"one current, enabled identity", json::array({ada()}), nullptr, "u-ada", "On",
         "Ava follows ada@quorix.test. Developer stays local."},
        {"one disabled identity", json::array({ada_off}), "u-ada", nullptr, "Off",
         "Personal assistant is paused for ada@quorix.test."},
        {"only an expired identity", json::array({ada_old}), "u-ada", nullptr, "Not connected",
         "Connect your Quorix account for private voice and memory."},
        {"remembered disabled, another enabled", json::array({ada_off, bo()}), "u-ada", nullptr, "Off",
         "Personal assistant is paused for ada@quorix.test."},
        {"remembered expired, one other current and enabled", json::array({ada_old, bo()}), "u-ada", "u-bo", "On",
         "Zuli follows bo@quorix.test. Developer stays local."},
        {"remembered unknown, two current", json::array({ada(), bo()}), "u-gone", nullptr, "Not connected",
         "Choose which Quorix account Zuli should follow."},
        {"remembered one of two", json::array({ada(), bo()}), "u-bo", "u-bo", "On",
         "Zuli follows bo@quorix.test. Developer stays local."},
    };
    for (const StorageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A load without accounts gives the script a page whose storage it can write to, with no
        // identity on it that could settle the choice. The key is then set before the load under
        // test.
        load(snapshot(json::array(), json::array()));
        ASSERT_TRUE(h.run(c.remembered.is_null() ? "localStorage.clear();"
                                                 : "localStorage.setItem(" + js(kAssistantKey) + ", " +
                                                       js(c.remembered) + ");"));
        load(snapshot(c.identities, json::array()));
        // load() returned once the status text had changed, so the storage has to be settled by
        // that time.
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(text(".toggle-state"), c.toggle_state);
        EXPECT_EQ(text(".companion-hint"), c.hint);
        // The choice outlives a reload.
        load(snapshot(c.identities, json::array()));
        // The second load starts from what the first one left behind. An expected value that
        // changed here would mean that the choice drifts from load to load.
        EXPECT_EQ(stored(), c.stored);
    }
}

TEST_F(ChooserPage, DeveloperToggle) {
    load(snapshot(json::array({ada()}), json::array()));
    // The command answers with the changed identity. The scripted state still has it enabled, so
    // the toggle can turn off only if the page uses this record.
    json paused = ada();
    paused["enabled"] = false;
    h.native().hold_once("desktop_update_personal_assistant");
    click(".toggle input");
    ASSERT_TRUE(h.wait_for_calls("desktop_update_personal_assistant", 1));
    EXPECT_EQ(h.native().calls("desktop_update_personal_assistant")[0].args,
              json({{"userId", "u-ada"}, {"enabled", false}}));
    // Locked while the change is under way, so a second click cannot send another one.
    EXPECT_TRUE(disabled(".toggle input"));
    ASSERT_TRUE(h.native().release("desktop_update_personal_assistant", paused));
    expect_status("Personal assistant paused for ada@quorix.test.", false);
    // Pausing also forgets the account, so a launch of Developer would not carry a paused
    // assistant.
    EXPECT_EQ(stored(), nullptr);
    EXPECT_EQ(value("document.querySelector('.toggle input').checked"), false);
    EXPECT_FALSE(disabled(".toggle input"));

    // A failed change puts the toggle back and leaves the choice alone.
    h.native().fail_once("desktop_update_personal_assistant", "Quorix returned HTTP 503 Service Unavailable");
    click(".toggle input");
    expect_status("Quorix returned HTTP 503 Service Unavailable", true);
    // The click itself has already checked the box, so after the failure the page has to uncheck
    // it again to match the identity.
    EXPECT_EQ(value("document.querySelector('.toggle input').checked"), false);
    EXPECT_FALSE(disabled(".toggle input"));
    EXPECT_EQ(text(".toggle-state"), "Off");
    EXPECT_EQ(stored(), nullptr);

    h.native().answer_once("desktop_update_personal_assistant", ada());
    click(".toggle input");
    expect_status("Ava is ready for ada@quorix.test.", false);
    // Enabling stores the account again, which is why the launch below sends u-ada.
    EXPECT_EQ(stored(), "u-ada");
    EXPECT_EQ(text(".toggle-state"), "On");

    h.native().hold_once("desktop_launch_developer");
    click(".developer-card");
    ASSERT_TRUE(h.wait_for_calls("desktop_launch_developer", 1));
    EXPECT_EQ(h.native().calls("desktop_launch_developer")[0].args, json({{"assistantUserId", "u-ada"}}));
    ASSERT_TRUE(h.native().release("desktop_launch_developer", json(nullptr)));
    // Success: the shell replaces the page, which keeps its cards disabled until then.
    h.test_shell().wait_until([] { return false; }, 200ms);
    // A launch that succeeds is not followed by an unlock, in contrast to the failed launches in
    // other tests.
    EXPECT_TRUE(disabled(".developer-card"));
    EXPECT_TRUE(disabled("#connect"));
}

TEST_F(ChooserPage, AddWorkspacePollsAtTheIntervalAndSelectsTheGrant) {
    // The account that will be granted, u-ada, is not in this first state, so the reload after the
    // grant has to bring it in.
    load(snapshot(json::array({bo()}), json::array({initech()})));
    // The interval is in seconds. The page turns 5 into a timer of 5000 ms, which the page clock
    // below steps through.
    h.native().answer_once("desktop_begin_authorization", {{"userCode", "WDJB-MJHT"}, {"interval", 5}});
    click("#connect");
    expect_status("Choose a workspace in the browser window.", false);
    EXPECT_EQ(h.native().calls("desktop_begin_authorization")[0].args,
              json({{"connectionType", "workspace"}, {"switchAccount", false}}));
    EXPECT_FALSE(hidden("#authorization"));
    EXPECT_EQ(text("#user-code"), "WDJB-MJHT");
    EXPECT_EQ(text("#authorization-instruction"), "Enter this one-time code after signing in, then choose one workspace.");
    EXPECT_EQ(text("#authorization-status"), "Waiting for approval in your browser\u2026");
    EXPECT_TRUE(disabled("#connect"));

    // The first poll's answer is scripted before the clock reaches it.
    h.native().answer_once("desktop_poll_authorization", {{"status", "pending"}});
    // 4999 ms must not poll and one more must, which pins the interval to exactly 5000 ms.
    ASSERT_TRUE(h.advance_clock(4999ms));
    EXPECT_TRUE(h.native().calls("desktop_poll_authorization").empty());
    ASSERT_TRUE(h.advance_clock(1ms));
    ASSERT_TRUE(h.wait_for_calls("desktop_poll_authorization", 1));
    EXPECT_EQ(h.native().calls("desktop_poll_authorization")[0].args, json::object());
    // The next timer is set only after the pending answer was handled. Moving the clock before
    // that would not count towards the second interval.
    ASSERT_TRUE(h.wait_for("window.__pageClock.pending().includes(5000)"));

    // The grant reloads the state and selects the granted profile's user.
    json granted = profile({.id = "p-new", .workspace_label = "Umbrella", .user_id = "u-ada",
                            .user_email = "ada@quorix.test"});
    h.native().answer_once("desktop_poll_authorization",
                           {{"status", "granted"}, {"connectionType", "workspace"}, {"profile", granted}, {"identity", nullptr}});
    // Replaced before the second poll, because the grant makes the page ask for its state again
    // straight away.
    h.native().answer("desktop_get_state", snapshot(json::array({bo()}), json::array({granted, initech()})));
    ASSERT_TRUE(h.advance_clock(4999ms));
    // The second interval is measured like the first: at 4999 ms the count is still one.
    EXPECT_EQ(h.native().calls("desktop_poll_authorization").size(), 1u);
    ASSERT_TRUE(h.advance_clock(1ms));
    expect_status("Choose a local project or cloud workspace.", false);
    EXPECT_TRUE(hidden("#authorization"));
    EXPECT_FALSE(disabled("#connect"));
    // u-ada has no personal connection in this state. The title comes from the granted workspace's
    // account, which is now selected.
    EXPECT_EQ(text("#identity-title"), "Connected as ada@quorix.test");
    // The other workspace belongs to u-bo and is filtered out by that selection.
    EXPECT_EQ(card_texts(".workspace-card .card-title"), (std::vector<std::string>{"Umbrella"}));
    // The full order of calls: state, begin, two polls, state. A launch or a further poll would
    // show up here.
    EXPECT_EQ(h.native().call_names(),
              (std::vector<std::string>{"desktop_get_state", "desktop_begin_authorization", "desktop_poll_authorization",
                                        "desktop_poll_authorization", "desktop_get_state"}));
    // No timer is left, so polling has ended with the grant.
    EXPECT_EQ(value("window.__pageClock.pending().length"), 0);
}

TEST_F(ChooserPage, PersonalGrantWithPendingOnboardingOpensTheAssistantDialog) {
    load(snapshot(json::array(), json::array({initech()})));
    h.native().answer_once("desktop_begin_authorization", {{"userCode", "ABCD-EFGH"}, {"interval", 2}});
    click("#identity");
    click("#identity-add");
    expect_status("Approve your personal assistant in the browser window. No workspace will be selected.", false);
    EXPECT_TRUE(hidden("#identity-menu"));
    // Adding an identity asks for a personal connection with switchAccount true, whereas adding a
    // workspace sends false.
    EXPECT_EQ(h.native().calls("desktop_begin_authorization")[0].args,
              json({{"connectionType", "personal"}, {"switchAccount", true}}));
    EXPECT_EQ(text("#authorization-instruction"),
              "Enter this one-time code after signing in. This connects your personal assistant without selecting a "
              "workspace.");

    // The pending onboarding state is what opens the dialog; the identity is otherwise current and
    // usable.
    const json newcomer = identity({.user_id = "u-cy", .user_email = "cy@quorix.test", .user_label = "Cy",
                                    .assistant_name = "Ava", .onboarding_state = "pending"});
    // A personal grant fills identity and leaves profile null, the reverse of a workspace grant.
    h.native().answer_once("desktop_poll_authorization",
                           {{"status", "granted"}, {"connectionType", "personal"}, {"profile", nullptr}, {"identity", newcomer}});
    h.native().answer("desktop_get_state", snapshot(json::array({newcomer}), json::array({initech()})));
    // The interval was 2, so one step of 2000 ms reaches the first poll.
    ASSERT_TRUE(h.advance_clock(2000ms));
    ASSERT_TRUE(h.wait_for("!document.getElementById('assistant-dialog').hidden"));
    EXPECT_EQ(value("document.getElementById('assistant-dialog').dataset.userId"), "u-cy");
    // The granted account is remembered without a choice in the menu.
    EXPECT_EQ(stored(), "u-cy");
    EXPECT_EQ(text("#identity-title"), "Connected as cy@quorix.test");
}

TEST_F(ChooserPage, AFailedPollEndsTheAuthorization) {
    load(snapshot(json::array(), json::array()));
    h.native().answer_once("desktop_begin_authorization", {{"userCode", "WDJB-MJHT"}, {"interval", 3}});
    click("#connect");
    expect_status("Choose a workspace in the browser window.", false);
    h.native().fail_once("desktop_poll_authorization", "Quorix device authorization expired");
    ASSERT_TRUE(h.advance_clock(3000ms));
    expect_status("Quorix device authorization expired", true);
    // The panel stays open with the reason in it, next to the same text in the status line, while
    // the add button is usable again.
    EXPECT_EQ(text("#authorization-status"), "Quorix device authorization expired");
    EXPECT_FALSE(hidden("#authorization"));
    EXPECT_FALSE(disabled("#connect"));
    // Twenty intervals of three seconds: a timer that was still running would have polled by now.
    ASSERT_TRUE(h.advance_clock(60000ms));
    // The condition cannot become true, so this is a fixed pause of 200 ms in which a stray call
    // could still arrive before the count is read.
    h.test_shell().wait_until([] { return false; }, 200ms);
    EXPECT_EQ(h.native().calls("desktop_poll_authorization").size(), 1u);

    // A failed start shows its error and gives the button back.
    h.native().fail_once("desktop_begin_authorization", "Could not reach Quorix: timed out");
    click("#connect");
    expect_status("Could not reach Quorix: timed out", true);
    EXPECT_FALSE(disabled("#connect"));
}

TEST_F(ChooserPage, LaunchFailuresBecomeAReconnectOfferOrAnError) {
    struct Case {
        const char *error;
        bool reconnect;
    };
    // The native side hands over just a text, so the page has to tell from its wording whether
    // connecting again would help. The first three lead to the offer, and the last is shown as it
    // is.
    const Case cases[] = {
        {"The saved Quorix API address does not match this build's; this workspace needs to be connected again", true},
        {"This saved Quorix profile needs to be connected again once to enable automatic renewal", true},
        {"The Quorix refresh token expired", true},
        {"Could not start the Quorix runtime: permission denied", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // A new load for each case removes the reconnect mark that the case before left on the
        // card.
        load(snapshot(json::array({ada()}), json::array({acme(), globex()})));
        // Placed after the load, so the state call is gone too and both the index 0 and the count
        // of one below refer to this case.
        h.native().clear_calls();
        h.native().hold_once("desktop_launch_profile");
        click(card("p-acme"));
        ASSERT_TRUE(h.wait_for_calls("desktop_launch_profile", 1));
        EXPECT_EQ(h.native().calls("desktop_launch_profile")[0].args, json({{"profileId", "p-acme"}}));
        EXPECT_EQ(text(kStatus), "Opening Acme Travel\u2026");
        EXPECT_TRUE(disabled(card("p-acme")));
        EXPECT_TRUE(disabled("#connect"));
        ASSERT_TRUE(h.native().release("desktop_launch_profile", fail(c.error)));
        if (!c.reconnect) {
            expect_status(c.error, true);
            // A plain failure leaves the card as it was, so the next click would try the launch
            // again.
            EXPECT_FALSE(has(card("p-acme"), "data-needs-access"));
            EXPECT_FALSE(disabled(card("p-acme")));
            EXPECT_FALSE(disabled("#connect"));
            continue;
        }
        // The native text is replaced by one that names the workspace, but the line is still
        // flagged as an error.
        expect_status("Acme Travel needs to be reconnected. Your saved workspace and conversations are still here.", true);
        EXPECT_TRUE(has(card("p-acme"), "data-needs-access"));
        EXPECT_EQ(text(card("p-acme") + " .card-tag"), "Reconnect");
        // The card must be usable again, because it is now the control that starts the reconnect.
        EXPECT_FALSE(disabled(card("p-acme")));

        // The next click starts the workspace's reauthorization instead of a launch.
        h.native().hold_once("desktop_begin_authorization");
        click(card("p-acme"));
        ASSERT_TRUE(h.wait_for_calls("desktop_begin_authorization", 1));
        EXPECT_EQ(text(kStatus), "Starting secure reauthorization for Acme Travel\u2026");
        EXPECT_EQ(h.native().calls("desktop_begin_authorization")[0].args,
                  json({{"connectionType", "workspace"}, {"switchAccount", false}}));
        ASSERT_TRUE(h.native().release("desktop_begin_authorization", json({{"userCode", "RECO-NNCT"}, {"interval", 5}})));
        expect_status("Choose a workspace in the browser window.", false);
        EXPECT_TRUE(disabled(card("p-acme")));  // as `connect` while the authorization is pending
        // Still the one launch from before the failure: the second click went to the authorization
        // and nowhere else.
        EXPECT_EQ(h.native().calls("desktop_launch_profile").size(), 1u);
    }
}

TEST_F(ChooserPage, ReconnectFromTheRowMenu) {
    load(snapshot(json::array({ada()}), json::array({acme()})));
    h.native().answer_once("desktop_begin_authorization", {{"userCode", "WDJB-MJHT"}, {"interval", 5}});
    const std::string disclosure = ".workspace-connection .disclosure";
    click(disclosure);
    EXPECT_FALSE(hidden(".connection-menu"));
    EXPECT_EQ(value("document.querySelector('" + disclosure + "').getAttribute('aria-expanded')"), "true");
    // The order matters to the clicks: Reconnect is reached as the first button here, and removal
    // by its own class elsewhere.
    EXPECT_EQ(card_texts(".connection-menu button"), (std::vector<std::string>{"Reconnect", "Remove from this Mac"}));
    click(".connection-menu button:first-child");
    EXPECT_TRUE(hidden(".connection-menu"));
    expect_status("Choose a workspace in the browser window.", false);
    // These are the same arguments as for adding a workspace: the call does not say which
    // connection is being renewed.
    EXPECT_EQ(h.native().calls("desktop_begin_authorization")[0].args,
              json({{"connectionType", "workspace"}, {"switchAccount", false}}));
}

struct RequestCase {
    const char *name;
    const char *query;
    const char *call;          // the one call after the state; empty: none
    json args;
    const char *status;        // empty: not checked
    bool error;
    bool query_kept;
};

TEST_F(ChooserPage, LaunchRequestsOfTheAddress) {
    h.native().answer("desktop_begin_authorization", {{"userCode", "WDJB-MJHT"}, {"interval", 5}});
    // A standing failure, so each launch case meets it. Its text replaces the opening line at some
    // later point, which is why those cases leave the status unchecked.
    h.native().fail("desktop_launch_profile", "held back by the test");
    h.native().fail("desktop_launch_developer", "held back by the test");
    // A request the page understands is taken out of the address even if it cannot be carried out,
    // as with a missing profile or a disabled card. A context it does not know stays in the
    // address. With both parameters present, reconnect is served and the profile is not launched.
    const RequestCase cases[] = {
        {"reconnect a workspace", "?reconnect=p-acme", "desktop_begin_authorization",
         {{"connectionType", "workspace"}, {"switchAccount", false}}, "Choose a workspace in the browser window.",
         false, false},
        {"reconnect a workspace without a pack", "?reconnect=p-ledger", "", nullptr,
         "Ledger Ops is available in Quorix Operations, but does not have a Desktop experience yet.", false, false},
        {"reconnect a missing profile", "?reconnect=p-gone", "", nullptr, "Choose a local project or cloud workspace.",
         false, false},
        {"reconnect wins over a profile", "?profile=p-globex&reconnect=p-acme", "desktop_begin_authorization",
         {{"connectionType", "workspace"}, {"switchAccount", false}}, "", false, false},
        {"developer", "?context=developer", "desktop_launch_developer", {{"assistantUserId", nullptr}}, "", false,
         false},
        {"another context is left alone", "?context=docs", "", nullptr, "Choose a local project or cloud workspace.",
         false, true},
        {"a profile", "?profile=p-globex", "desktop_launch_profile", {{"profileId", "p-globex"}}, "", false, false},
        {"a missing profile", "?profile=p-gone", "", nullptr,
         "That Quorix workspace is no longer connected. Choose another context or reconnect it.", true, false},
        {"a disabled card", "?profile=p-ledger", "", nullptr, "Choose a local project or cloud workspace.", false,
         false},
    };
    const json state = snapshot(json::array({ada(), bo()}), json::array({acme(), globex(), ledger(), initech()}));
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An account remembered from an earlier case would be sent with the Developer launch. With
        // empty storage and two current identities the expected argument is null.
        ASSERT_TRUE(h.run("localStorage.clear();"));
        h.native().clear_calls();
        h.native().answer("desktop_get_state", state);
        ASSERT_TRUE(h.open(std::string("index.html") + c.query));
        // An empty text marks a case without a call, so its first character decides.
        if (*c.call) {
            ASSERT_TRUE(h.wait_for_calls(c.call, 1));
            EXPECT_EQ(h.native().calls(c.call)[0].args, c.args);
        }
        if (*c.status) expect_status(c.status, c.error);
        ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent !== 'Loading profiles\u2026'"));
        // A fixed pause that gives an unwanted further call time to appear before the list is
        // compared.
        h.test_shell().wait_until([] { return false; }, 100ms);
        std::vector<std::string> expected = {"desktop_get_state"};
        if (*c.call) expected.push_back(c.call);
        // Exactly one state call also shows that the address was cleaned without loading the page
        // again.
        EXPECT_EQ(h.native().call_names(), expected);
        EXPECT_EQ(address(), std::string("quorix://localhost/index.html") + (c.query_kept ? c.query : ""));
    }

    // The reconnect offer and the Operations explanation mark the requested card; its user is selected.
    h.native().answer("desktop_get_state", state);
    ASSERT_TRUE(h.open("index.html?reconnect=p-acme"));
    // The card does not exist until the state is rendered. The optional chaining yields undefined
    // until then, so the wait goes on instead of failing on null.
    ASSERT_TRUE(h.wait_for("document.querySelector('" + card("p-acme") + "')?.hasAttribute('data-needs-access')"));
    EXPECT_EQ(text("#identity-title"), "Connected as ada@quorix.test");
    ASSERT_TRUE(h.open("index.html?reconnect=p-ledger"));
    ASSERT_TRUE(h.wait_for("document.querySelector('" + card("p-ledger") + "')?.hasAttribute('data-unavailable')"));
    EXPECT_EQ(text(card("p-ledger") + " .card-tag"), "Not available");

    // A request acted on is gone from the address, so a reload does not repeat it.
    h.native().clear_calls();
    ASSERT_TRUE(h.open("index.html?context=developer"));
    ASSERT_TRUE(h.wait_for_calls("desktop_launch_developer", 1));
    // The reload is handed over as the action to wait on, so the test does not go on with the old
    // page.
    ASSERT_TRUE(h.test_shell().wait_for_load("main", [&] { (void)h.run("location.reload();"); }));
    // One state call comes from the first load and the second from the reload.
    ASSERT_TRUE(h.wait_for_calls("desktop_get_state", 2));
    ASSERT_TRUE(h.wait_for("document.getElementById('status').textContent !== 'Loading profiles\u2026'"));
    EXPECT_EQ(h.native().calls("desktop_launch_developer").size(), 1u);
}

TEST_F(ChooserPage, RemovalAsksFirst) {
    load(snapshot(json::array({ada()}), json::array({acme(), globex()})));
    // The controls are the element right after the card, not inside it, hence the sibling
    // selector. The menu has to be opened before its entry is clicked.
    auto remove = [&] {
        click(card("p-acme") + " + .connection-manage .disclosure");
        click(card("p-acme") + " + .connection-manage .danger");
    };
    // No answer was prepared, so this confirmation is declined.
    remove();
    ASSERT_EQ(h.dialogs().size(), 1u);
    EXPECT_EQ(h.dialogs()[0].kind, "confirm");
    EXPECT_EQ(h.dialogs()[0].message,
              "Remove Acme Travel from this Mac? Its Quorix membership and saved conversations will not be deleted.");
    h.test_shell().wait_until([] { return false; }, 100ms);
    EXPECT_EQ(h.native().call_names(), (std::vector<std::string>{"desktop_get_state"}));
    // The menu closes although the removal was declined.
    EXPECT_TRUE(hidden(card("p-acme") + " + .connection-manage .connection-menu"));

    h.answer_next_confirmation(true);
    h.native().hold_once("desktop_remove_profile");
    // The shorter state is in place before the removal, because the page reads the state again
    // once the command succeeds.
    h.native().answer("desktop_get_state", snapshot(json::array({ada()}), json::array({globex()})));
    remove();
    ASSERT_TRUE(h.wait_for_calls("desktop_remove_profile", 1));
    EXPECT_EQ(text(kStatus), "Removing Acme Travel from this Mac\u2026");
    EXPECT_EQ(h.native().calls("desktop_remove_profile")[0].args, json({{"profileId", "p-acme"}}));
    ASSERT_TRUE(h.native().release("desktop_remove_profile", json(nullptr)));
    expect_status("Acme Travel was removed from this Mac. Its Quorix membership and saved conversations were preserved.",
                  false);
    EXPECT_EQ(card_texts(".workspace-card .card-title"), (std::vector<std::string>{"Globex Tasks"}));
    // The declined attempt left no trace: there is one removal and one more state call after it.
    EXPECT_EQ(h.native().call_names(), (std::vector<std::string>{"desktop_get_state", "desktop_remove_profile",
                                                                 "desktop_get_state"}));

    // Prepared again for this dialog, as an answer serves the next confirmation only.
    h.answer_next_confirmation(true);
    h.native().fail_once("desktop_remove_profile", "Could not sign out of Quorix: timed out");
    click(card("p-globex") + " + .connection-manage .disclosure");
    click(card("p-globex") + " + .connection-manage .danger");
    expect_status("Could not sign out of Quorix: timed out", true);
    // Still two state calls, so a failed removal does not trigger a reload and the card remains.
    EXPECT_EQ(h.native().calls("desktop_get_state").size(), 2u);
}

TEST_F(ChooserPage, SignOutAsksFirst) {
    load(snapshot(json::array({ada()}), json::array({acme(), globex()})));
    click("#identity");
    click("#identity-sign-out");
    ASSERT_EQ(h.dialogs().size(), 1u);
    // The text states what will go, with the number of workspace connections counted from this
    // account's cards, here two.
    EXPECT_EQ(h.dialogs()[0].message,
              "Sign out ada@quorix.test from this Mac? This removes the personal assistant connection and 2 workspace "
              "connections and their local credentials. Cloud memories, Quorix memberships, and saved conversations "
              "will not be deleted.");
    h.test_shell().wait_until([] { return false; }, 100ms);
    EXPECT_EQ(h.native().call_names(), (std::vector<std::string>{"desktop_get_state"}));

    h.answer_next_confirmation(true);
    h.native().hold_once("desktop_remove_identity");
    // Signing out takes the account's workspaces along, so the state read afterwards is empty.
    h.native().answer("desktop_get_state", snapshot(json::array(), json::array()));
    click("#identity-sign-out");
    ASSERT_TRUE(h.wait_for_calls("desktop_remove_identity", 1));
    EXPECT_TRUE(hidden("#identity-menu"));
    // Locked from the confirmation until the command has answered, and released on success and on
    // failure.
    EXPECT_TRUE(disabled("#connect"));
    EXPECT_EQ(text(kStatus), "Signing out ada@quorix.test from this Mac\u2026");
    EXPECT_EQ(h.native().calls("desktop_remove_identity")[0].args, json({{"userId", "u-ada"}}));
    ASSERT_TRUE(h.native().release("desktop_remove_identity", json(nullptr)));
    expect_status("ada@quorix.test was signed out from this Mac. Cloud memories, Quorix memberships, and saved "
                  "conversations were preserved.",
                  false);
    EXPECT_FALSE(disabled("#connect"));
    EXPECT_EQ(text("#identity-title"), "No Quorix account connected");
    // The declined dialog called nothing: after the first load come one removal and one reload of
    // the state.
    EXPECT_EQ(h.native().call_names(), (std::vector<std::string>{"desktop_get_state", "desktop_remove_identity",
                                                                 "desktop_get_state"}));

    // A failure is shown and gives the button back.
    load(snapshot(json::array({ada()}), json::array()));
    h.answer_next_confirmation(true);
    h.native().fail_once("desktop_remove_identity", "Could not sign out of Quorix: refused");
    click("#identity");
    click("#identity-sign-out");
    expect_status("Could not sign out of Quorix: refused", true);
    EXPECT_FALSE(disabled("#connect"));
}

TEST_F(ChooserPage, IdentityMenuClosesOnEscapeAndOutsideClicks) {
    load(snapshot(json::array({ada(), bo()}), json::array({acme()})));
    auto open = [&] { return value("!document.getElementById('identity-menu').hidden"); };
    auto expanded = [&] { return value("document.getElementById('identity').getAttribute('aria-expanded')"); };
    click("#identity");
    EXPECT_EQ(open(), true);
    EXPECT_EQ(expanded(), "true");
    // A click inside the menu bubbles up to the document as well, so the page has to tell it from
    // a click outside.
    click("#identity-menu .caption");  // inside the switcher
    EXPECT_EQ(open(), true);
    // Sent to the document itself, so closing does not depend on which element has the focus.
    ASSERT_TRUE(h.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"));
    EXPECT_EQ(open(), false);
    EXPECT_EQ(expanded(), "false");
    click("#identity");
    click("h1");
    EXPECT_EQ(open(), false);
    // The second click on the button closes the menu. If it counted as an outside click and as a
    // toggle too, the menu would end up open.
    click("#identity");
    click("#identity");
    EXPECT_EQ(open(), false);
}

TEST_F(ChooserPage, TextsFromOutsideAreNeverMarkup) {
    // As markup this label would create an image whose failed load runs the script, and a bold
    // element. As text it does neither.
    const std::string label = "<img src=x onerror=\"window.__injected = true\"><b>Bold</b> & Co";
    json hostile = profile({.id = "p-x", .workspace_label = label, .user_id = "u-ada",
                            .user_email = "<i>ada</i>@quorix.test", .vertical = "<em>Travel</em>"});
    load(snapshot(json::array(), json::array({hostile})));
    // textContent leaves tags out when a string was parsed, so reading the whole label back shows
    // it was set as text.
    EXPECT_EQ(text(card("p-x") + " .card-title"), label);
    EXPECT_EQ(text(card("p-x") + " .card-tag"), "<em>Travel</em>");
    EXPECT_EQ(text("#identity-title"), "Connected as <i>ada</i>@quorix.test");
    // Native error texts take another way to the page, through the status line, and are held to
    // the same rule.
    h.native().fail_once("desktop_launch_profile", "<script>window.__injected = true</script> failed");
    click(card("p-x"));
    expect_status("<script>window.__injected = true</script> failed", true);
    // Looks for the elements the strings would have made. The flag in the next check covers a
    // script that ran even if its element was removed again.
    EXPECT_EQ(value("document.querySelectorAll('main img, main b, main i, main em').length"), 0);
    EXPECT_EQ(value("window.__injected === true"), false);
    EXPECT_TRUE(h.dialogs().empty());
}

// The visual rules that carry meaning, read back as computed styles.
TEST_F(ChooserPage, MarksHaveTheirLook) {
    load(snapshot(json::array({ada(), bo()}), json::array({acme(), ledger()})));
    // This launch failure gives the first card its reconnect mark, while p-ledger provides the
    // unavailable one.
    h.native().fail_once("desktop_launch_profile", "This saved Quorix profile needs to be connected again");
    click(card("p-acme"));
    expect_status("Acme Travel needs to be reconnected. Your saved workspace and conversations are still here.", true);
    // The authorization stays open for the rest of the test, which keeps the add button disabled
    // while its style is read.
    h.native().answer_once("desktop_begin_authorization", {{"userCode", "WDJB-MJHT"}, {"interval", 5}});
    click("#connect");
    expect_status("Choose a workspace in the browser window.", false);
    click("#identity");
    // Computed styles are live, so the plain colour is read out before data-error is set, and the
    // error colour after it. The function wrapper is needed because value() accepts one
    // expression.
    const json looks = value(R"JS((() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      const status = document.getElementById('status');
      const plain = getComputedStyle(status).color;
      status.setAttribute('data-error', '');
      const error = getComputedStyle(status).color;
      const menu = document.querySelector('.connection-menu');
      return {
        hiddenMenu: style('.connection-menu').display,
        statusColours: plain !== error,
        errorColour: error,
        needsAccess: style('[data-needs-access]').borderTopColor,
        needsAccessTag: style('[data-needs-access] .card-tag').color,
        unavailable: [style('[data-unavailable]').cursor, style('[data-unavailable]').opacity],
        disabled: [style('#connect').cursor, style('#connect').opacity],
        activeOption: style('#identity-options [data-active]').backgroundColor !==
                      style('#identity-options .identity-option:not([data-active])').backgroundColor,
        code: [style('#user-code').fontSize, /mono/i.test(style('#user-code').fontFamily),
               parseFloat(style('#user-code').letterSpacing) >= 8],
        column: document.querySelector('.chooser').getBoundingClientRect().width,
        rows: ['.hero', '.workspace-connection', '.companion'].map((s) => style(s).flexDirection),
      };
    })())JS");
    // The other tests judge by the hidden attribute. This shows that the style sheet does not
    // override it with a display value.
    EXPECT_EQ(looks["hiddenMenu"], "none");
    EXPECT_EQ(looks["statusColours"], true);
    EXPECT_EQ(looks["errorColour"], "rgb(180, 35, 24)");
    EXPECT_EQ(looks["needsAccess"], "rgb(181, 71, 8)");
    EXPECT_EQ(looks["needsAccessTag"], "rgb(181, 71, 8)");
    // Both kinds of disabled control are faded alike and differ in the cursor: not-allowed for a
    // workspace that cannot open, wait for a control that is locked for the moment.
    EXPECT_EQ(looks["unavailable"], json::array({"not-allowed", "0.55"}));
    EXPECT_EQ(looks["disabled"], json::array({"wait", "0.55"}));
    EXPECT_EQ(looks["activeOption"], true);
    // Font size, a monospaced family, and letter spacing of at least 8 px.
    EXPECT_EQ(looks["code"], json::array({"32px", true, true}));
    EXPECT_EQ(looks["column"], 720);
    EXPECT_EQ(looks["rows"], json::array({"row", "row", "row"}));

    // At 520 px and below the column is the window less 48 px and the rows stack.
    shell::WindowSettings narrow;
    narrow.label = "narrow";
    narrow.title = "narrow";
    // Below the limit of 520, so the column should measure 500 - 48 = 452.
    narrow.width = 500;
    narrow.height = 700;
    ASSERT_TRUE(h.test_shell().open_window(narrow));
    ASSERT_TRUE(h.open("index.html", "narrow"));
    ASSERT_TRUE(h.wait_for("document.querySelector('.workspace-connection') !== null", "narrow"));
    // run() takes a whole function body, so this script has its own return, unlike those passed to
    // value().
    auto narrow_looks = h.run(R"JS(return {
        column: document.querySelector('.chooser').getBoundingClientRect().width,
        rows: ['.hero', '.workspace-connection', '.companion'].map((s) =>
            getComputedStyle(document.querySelector(s)).flexDirection),
      };)JS", "narrow");
    ASSERT_TRUE(narrow_looks) << narrow_looks.error();
    EXPECT_EQ((*narrow_looks)["column"], 452);
    EXPECT_EQ((*narrow_looks)["rows"], json::array({"column", "column", "column"}));
    ASSERT_TRUE(h.shell().close_window("narrow"));
    // The window may outlive the close call for a moment. Waiting keeps it from being around when
    // the next test starts.
    ASSERT_TRUE(h.test_shell().wait_until([&] { return !h.shell().has_window("narrow"); }));
}

TEST_F(ChooserPage, AFailedStateLoadShowsTheError) {
    h.native().fail_once("desktop_get_state", "Could not read Quorix profiles: permission denied");
    ASSERT_TRUE(h.open("index.html"));
    expect_status("Could not read Quorix profiles: permission denied", true);
    // The page still draws itself, as if nothing were connected, so the local Developer card
    // remains on offer beside the error.
    EXPECT_EQ(text("#identity-title"), "No Quorix account connected");
    EXPECT_EQ(text(".developer-card .card-title"), "Developer");
}

}  // namespace
}  // namespace quorix::pages::testing
