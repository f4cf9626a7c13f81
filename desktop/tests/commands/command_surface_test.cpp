// The page command surface: which guard answers each of the 21 commands from which caller, argument
// decoding, unknown names, and real windows calling through the shell.
#include "app_state/desktop_state.h"
#include "browser_link/browser_link.h"
#include "commands/command_table.h"
#include "commands/guards.h"
#include "profiles/profiles.h"
#include "recorder_filing/recorder_filing_service.h"
#include "recorder_service/model_file.h"
#include "recorder_service/model_spec.h"
#include "recorder_service/recorder_service.h"
#include "shell_support/loopback_server.h"
#include "shell_support/test_shell.h"
#include "fake_engine.h"
#include "temp_dir.h"

#include "../keychain/memory_secret_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quorix::desktop::commands {
namespace {

using nlohmann::json;
using shell::testing::TestShell;

// Checks how page commands are looked up, decoded, guarded and run, by two routes. `answer` hands
// call_command a chosen table, window label and sender address directly, whereas `page_call` runs
// script in a real window and goes through the shell's handler. counting_table replaces the bodies
// with counters, so the order of decoding, guard and body shows without real services; the tests
// of real bodies first call register_state. The fixture's tests share one running shell and one
// registered state, so each must leave the main window on the chooser, the recorder window closed
// and the profile store absent.
constexpr const char *kNotBootstrap = "Native desktop commands are available only on the local bootstrap page";
constexpr const char *kNotRecorderWindow = "Recorder commands are available only in Quorix Recorder";
constexpr const char *kNotRecorderPage = "Recorder commands are available only on the local recorder page";
constexpr const char *kNoDesktopAddress = "Could not verify the desktop page origin: the calling page has no address";
constexpr const char *kNoRecorderAddress = "Could not verify the recorder page origin: the calling page has no address";

// Both pages carry the same script, so the outcome of a call depends on the window and address and
// not on the page's content. Catching the rejection turns a refusal into an ordinary value that
// page_call can return.
shell::PageTable test_pages() {
    // Each page answers what a command call gave it: the value, or the error text.
    const std::string call_script =
        "window.call = async (name, args) => { try { return {ok: await quorix.invoke(name, args)}; } "
        "catch (e) { return {error: String(e)}; } };";
    return {
        {"/index.html", {"<!doctype html><title>chooser</title><script>" + call_script + "</script>", "text/html", ""}},
        {"/recorder.html", {"<!doctype html><title>recorder</title><script>" + call_script + "</script>", "text/html", ""}},
    };
}

// Every command's body replaced by one that counts its runs and answers "ran {name}".
async::Task<shell::CommandResult> counted_run(std::shared_ptr<std::atomic<int>> runs, std::string name) {
    // The parameters are taken by value so that the coroutine frame owns them; the table row and
    // the lambda that started it need not outlive the call.
    ++*runs;
    co_return json("ran " + name);
}

// Starts from the real table and changes the bodies only, so names, guards and argument decoding
// remain the ones under test.
CommandTable counting_table(const std::shared_ptr<std::atomic<int>> &runs) {
    CommandTable table = command_table();
    for (Command &row : table) {
        // Each row keeps its kind of body, task or synchronous, so call_command handles it the
        // same way as the real one. The name is copied into the lambda because `row` refers to a
        // table that is returned from here.
        if (std::holds_alternative<TaskBody>(row.body))
            row.body = TaskBody([runs, name = row.name](CommandInput) { return counted_run(runs, name); });
        else
            row.body = SyncBody([runs, name = row.name](const CommandInput &) -> shell::CommandResult {
                ++*runs;
                return json("ran " + name);
            });
    }
    return table;
}

class CommandSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell starts in the first test and lives as long as the process. A failed start is
        // remembered as null, so the ASSERT_NE below stops each later test instead of trying a
        // second start.
        static TestShell *instance = [] {
            shell::ShellOptions options;
            options.windows = {shell::WindowSettings{.label = "main", .page = "index.html", .title = "Quorix"}};
            options.pages = shell::serve_table(test_pages());
            // The wrapper counts calls that arrive through the shell. `answer` calls call_command
            // itself and leaves the count alone.
            options.commands = [handler = command_handler()](shell::AppHandle &app, const shell::CommandCall &call,
                                                              shell::Reply reply) {
                ++handler_calls;
                return handler(app, call, std::move(reply));
            };
            Result<TestShell *> started = TestShell::start(std::move(options));
            EXPECT_TRUE(started) << started.error();
            return started ? started.value() : nullptr;
        }();
        ASSERT_NE(instance, nullptr);
        shell_ = instance;
        // The main window's first page must have loaded before a test calls from it.
        ASSERT_TRUE(shell_->wait_until([&] {
            // An error and an empty address both mean that the page is not there yet, so waiting
            // goes on.
            Result<std::string> address = app().page_address("main");
            return address && !address->empty();
        }));
        // An address does not tell whether the document's script has run, and page_call needs the
        // `call` function which that script defines.
        ASSERT_TRUE(shell_->wait_for_document("main"));
    }

    shell::GtkShell &app() { return shell_->shell(); }

    // What the page would receive: the JSON value, or the error text as a JSON string under "error".
    json answer(const CommandTable &table, std::string name, json args, std::string label, std::string sender) {
        // There are two layers of result: the outer one tells whether the task finished in the
        // shell's loop, the inner one whether the command succeeded. Separate keys, "timeout" and
        // "error", keep a stuck task from passing for a refusal. A success is the bare value here,
        // without the "ok" that page_call returns.
        Result<shell::CommandResult> answered = shell_->run_task(call_command(
            app(), shell::CommandCall{std::move(name), std::move(args), std::move(label), std::move(sender)}, table));
        if (!answered) return json{{"timeout", answered.error()}};
        if (!*answered) return json{{"error", answered->error()}};
        return answered->value();
    }

    // Name and arguments are written into the script as JSON literals, so quotes in them need no
    // further escaping. The "evaluate" key marks a script that failed outside the command call,
    // which the page would otherwise have reported as "error".
    json page_call(const std::string &label, const std::string &name, const json &args = json::object()) {
        Result<json> got = shell_->evaluate(label, "return await call(" + json(name).dump() + ", " + args.dump() + ");");
        return got ? got.value() : json{{"evaluate", got.error()}};
    }

    // The count runs on across tests, so a test must compare it with a value read beforehand and
    // not with a fixed number.
    static inline std::atomic<int> handler_calls{0};
    TestShell *shell_ = nullptr;
};

TEST(BootstrapUrl, OnlySchemeAndHostAreCompared) {
    struct Case {
        const char *url;
        bool own;
    };
    // Two forms are accepted: scheme quorix with host localhost, and scheme http with host
    // quorix.localhost. Mixing the two fails, and so does https. Case, port, path, query and
    // fragment make no difference. "quorix:localhost/index.html" has no host part because the
    // slashes are missing, and the longer host ending in ".example" shows that the whole host is
    // compared and not its beginning.
    const Case kCases[] = {
        {"quorix://localhost/index.html", true},
        {"quorix://localhost", true},
        {"quorix://localhost:8080/other.html?q=1#f", true},
        {"QUORIX://localhost/", true},
        {"http://quorix.localhost/recorder.html", true},
        {"http://QUORIX.localhost:9/x", true},
        {"https://quorix.localhost/", false},
        {"quorix://quorix.localhost/", false},
        {"http://localhost/", false},
        {"http://127.0.0.1:4173/", false},
        {"quorix:localhost/index.html", false},
        {"quorix:///index.html", false},
        {"http://quorix.localhost.example/", false},
        {"", false},
        {"not a url", false},
    };
    for (const Case &c : kCases) EXPECT_EQ(is_bootstrap_url(c.url), c.own) << c.url;
}

TEST_F(CommandSurfaceTest, EachCallerGetsItsGuardsAnswerAndNoRefusedCallRuns) {
    struct Caller {
        const char *what;
        std::string label, sender;
        std::optional<std::string> bootstrap, recorder;  // none: the guard lets the call through
    };
    // The bootstrap guard looks at the address alone, so the recorder page passes it too. The
    // recorder guard checks the window label first: main without an address is told about the
    // window, not about the missing address. After that it needs an own address and the recorder
    // page, which is why a loopback recorder.html is refused in spite of its path.
    const Caller kCallers[] = {
        {"the chooser in main", "main", "quorix://localhost/index.html", std::nullopt, kNotRecorderWindow},
        {"the recorder page", "recorder", "quorix://localhost/recorder.html?profile=p", std::nullopt, std::nullopt},
        {"the recorder page, HTTP form", "recorder", "http://quorix.localhost/recorder.html", std::nullopt,
         std::nullopt},
        {"another own page in recorder", "recorder", "quorix://localhost/index.html", std::nullopt, kNotRecorderPage},
        {"main handed to the runtime", "main", "http://127.0.0.1:4173/", kNotBootstrap, kNotRecorderWindow},
        {"a loopback recorder.html in recorder", "recorder", "http://127.0.0.1:4173/recorder.html", kNotBootstrap,
         kNotRecorderPage},
        {"recorder without an address", "recorder", "", kNoDesktopAddress, kNoRecorderAddress},
        {"main without an address", "main", "", kNoDesktopAddress, kNotRecorderWindow},
    };
    auto runs = std::make_shared<std::atomic<int>>(0);
    const CommandTable table = counting_table(runs);
    // A command added to the table has to be counted here, which also brings it before whoever
    // keeps the list in the next test.
    ASSERT_EQ(table.size(), 21u);
    // Decoding comes before the guard, so these arguments must cover the required keys of each
    // command; otherwise a decoding error would hide the guard's answer. Keys that a command does
    // not know are ignored.
    const json args = {{"profileId", "p"}, {"userId", "u"}, {"memoryId", "m"}, {"meetingName", "n"}};
    int passed = 0;
    for (const Caller &caller : kCallers) {
        SCOPED_TRACE(caller.what);
        for (const Command &row : table) {
            // The row's own guard selects the column, so this test shows what each guard answers,
            // while the next one pins which command has which guard.
            const std::optional<std::string> &refusal = row.guard == Guard::bootstrap ? caller.bootstrap : caller.recorder;
            const json expected = refusal ? json{{"error", *refusal}} : json("ran " + row.name);
            EXPECT_EQ(answer(table, row.name, args, caller.label, caller.sender), expected) << row.name;
            if (!refusal) ++passed;
        }
    }
    // A body that ran behind a refusal would make the counter exceed the number of permitted
    // calls. With 14 bootstrap and 7 recorder commands, four callers pass the first guard and two
    // the second: 4 x 14 + 2 x 7 = 70 runs.
    EXPECT_EQ(runs->load(), passed);
}

TEST_F(CommandSurfaceTest, TheGuardOfEachCommand) {
    // A command that is not listed is expected to have the bootstrap guard, so a new recorder
    // command must be added here.
    const std::vector<std::string> kRecorderCommands = {
        "desktop_recorder_state",          "desktop_recorder_start",      "desktop_recorder_stop",
        "desktop_recorder_file_transcript", "desktop_browser_link_status", "desktop_browser_link_pairing",
        "desktop_recorder_filing_targets"};
    for (const Command &row : command_table()) {
        const bool recorder = std::find(kRecorderCommands.begin(), kRecorderCommands.end(), row.name) !=
                              kRecorderCommands.end();
        EXPECT_EQ(row.guard, recorder ? Guard::recorder : Guard::bootstrap) << row.name;
        // Guard and kind of body are independent: desktop_open_recorder is synchronous but belongs
        // to the bootstrap guard, because the chooser calls it from main.
        const bool synchronous = row.name == "desktop_open_recorder" || row.name == "desktop_browser_link_status" ||
                                 row.name == "desktop_browser_link_pairing" ||
                                 row.name == "desktop_recorder_filing_targets";
        EXPECT_EQ(std::holds_alternative<SyncBody>(row.body), synchronous) << row.name;
    }
}

TEST_F(CommandSurfaceTest, ANameOffByOneCharacterOrInCaseIsUnknownAndRunsNothing) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    const CommandTable table = counting_table(runs);
    // The names miss a real one by a dropped or added letter or by case, so a lookup by prefix or
    // without regard to case would run something. The empty name must be unknown as well.
    for (const char *name : {"desktop_get_stat", "desktop_get_states", "desktop_get_statE", "Desktop_get_state",
                             "desktop_open_Recorder", "desktop_browser_link_statuses", ""}) {
        // The caller is one that the bootstrap guard accepts, so the error can only come from the
        // lookup.
        EXPECT_EQ(answer(table, name, json::object(), "main", "quorix://localhost/index.html"),
                  json({{"error", shell::unknown_command_error(name)}}))
            << name;
    }
    EXPECT_EQ(runs->load(), 0);

    // The same through a real page and the shell.
    const int before = handler_calls.load();
    // The counter goes up by one although nothing runs: the shell passes an unknown name on, and
    // the handler is what answers it.
    EXPECT_EQ(page_call("main", "desktop_Get_state"), json({{"error", shell::unknown_command_error("desktop_Get_state")}}));
    EXPECT_EQ(handler_calls.load(), before + 1);
}

TEST_F(CommandSurfaceTest, ArgumentsAreDecodedBeforeTheGuardAndTheBody) {
    struct Case {
        const char *command;
        json args;
        std::optional<std::string> error;  // none: decoding passes and the body runs
    };
    // Required and optional arguments treat null differently: for a required string it is a wrong
    // type, for an optional one it counts as absent. Other wrong types are refused even where the
    // argument is optional, as with "yes" for memoryPaused. Error texts are compared in full,
    // including the value for an integer but only the kind for strings, lists and booleans.
    const Case kCases[] = {
        {"desktop_remove_profile", json::object(),
         "invalid args `profileId` for command `desktop_remove_profile`: missing required key profileId"},
        {"desktop_remove_profile", {{"profileId", 5}},
         "invalid args `profileId` for command `desktop_remove_profile`: invalid type: integer `5`, expected a string"},
        {"desktop_remove_profile", {{"profileId", nullptr}},
         "invalid args `profileId` for command `desktop_remove_profile`: invalid type: null, expected a string"},
        {"desktop_remove_profile", {{"profileId", "p"}, {"unknown", json::array({1})}}, std::nullopt},
        {"desktop_update_personal_assistant", {{"userId", "u"}}, std::nullopt},
        {"desktop_update_personal_assistant", {{"userId", "u"}, {"enabled", nullptr}, {"memoryCaptureMode", nullptr}},
         std::nullopt},
        {"desktop_update_personal_assistant", {{"userId", "u"}, {"memoryPaused", "yes"}},
         "invalid args `memoryPaused` for command `desktop_update_personal_assistant`: invalid type: a string, "
         "expected a boolean"},
        // The first failing argument in the table's order is the one named.
        {"desktop_create_personal_workspace_promotion", {{"memoryId", 1}},
         "invalid args `userId` for command `desktop_create_personal_workspace_promotion`: missing required key "
         "userId"},
        {"desktop_begin_authorization", {{"connectionType", "team"}},
         "invalid args `connectionType` for command `desktop_begin_authorization`: unknown variant `team`, expected "
         "`workspace` or `personal`"},
        {"desktop_begin_authorization", {{"connectionType", "personal"}, {"switchAccount", true}}, std::nullopt},
        {"desktop_begin_authorization", {{"connectionType", nullptr}, {"switchAccount", nullptr}}, std::nullopt},
        {"desktop_recorder_start", {{"meetingName", "Standup"}, {"speakerDeviceId", false}},
         "invalid args `speakerDeviceId` for command `desktop_recorder_start`: invalid type: a boolean, expected a "
         "string"},
        {"desktop_open_recorder", {{"preferredProfileId", json::array()}},
         "invalid args `preferredProfileId` for command `desktop_open_recorder`: invalid type: a list, expected a "
         "string"},
        // Commands without arguments accept whatever the page passed.
        {"desktop_get_state", "not an object", std::nullopt},
    };
    auto runs = std::make_shared<std::atomic<int>>(0);
    const CommandTable table = counting_table(runs);
    int ran = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // The prefix picks a caller that the command's guard accepts. desktop_open_recorder does
        // not start with it and rightly goes to main. The browser link commands do not start with
        // it either but need the recorder page, so a case for them would need this rule extended.
        const bool recorder = std::string_view(c.command).starts_with("desktop_recorder");
        const std::string label = recorder ? "recorder" : "main";
        const std::string sender = recorder ? "quorix://localhost/recorder.html" : "quorix://localhost/index.html";
        const json expected = c.error ? json{{"error", *c.error}} : json(std::string("ran ") + c.command);
        EXPECT_EQ(answer(table, c.command, c.args, label, sender), expected);
        if (!c.error) ++ran;
    }
    // Only the cases without an error may have reached a body; a body run after failed decoding
    // would raise the count.
    EXPECT_EQ(runs->load(), ran);

    // A refused argument is answered before the guard would refuse the caller.
    EXPECT_EQ(answer(table, "desktop_remove_profile", json::object(), "main", "http://127.0.0.1:4173/"),
              json({{"error", "invalid args `profileId` for command `desktop_remove_profile`: missing required key "
                              "profileId"}}));
}

TEST_F(CommandSurfaceTest, TheLaunchCommandsAnswerTheGuardBeforeAnythingElse) {
    // From the runtime's page in main the guard answers.
    const json args = {{"profileId", "p"}, {"assistantUserId", "u"}};
    // This uses the real table, so a guard that let the call through would start the actual
    // launch. Both keys are supplied so that decoding succeeds and the guard is what answers.
    for (const char *name : {"desktop_launch_profile", "desktop_launch_developer"})
        EXPECT_EQ(answer(command_table(), name, args, "main", "http://127.0.0.1:4173/"), json({{"error", kNotBootstrap}}));
}

// The recorder's model as these tests describe it: a stand-in file already in the models folder, so the
// recorder commands never download; quick limits, and the engine's standard error kept out of the log.
recorder::RecorderOptions recorder_options(const std::filesystem::path &data_dir) {
    const std::string model = "a stand-in for the transcription model";
    std::filesystem::create_directories(data_dir / "recorder" / "models");
    quorix::testing::write_bytes(data_dir / "recorder" / "models" / "ggml-small.bin", model);
    // Size and digest are computed from the same string that was written to the file, so changing
    // the text keeps the three in agreement.
    recorder::Sha256 digest;
    digest.update(model);
    recorder::RecorderOptions options{.ready_timeout = std::chrono::seconds(10),
                                      .request_timeout = std::chrono::seconds(10),
                                      .diagnostics = [](std::string_view) {}};
    // The built-in description is kept except for size, digest and address. The address points at
    // this machine, so even an attempted download would not leave it.
    options.model_spec = recorder::builtin_model_spec();
    options.model_spec->size = model.size();
    options.model_spec->sha256 = digest.finish_hex();
    options.model_spec->url = "https://127.0.0.1:1/ggml-small.bin";
    return options;
}

// The shared state with the services the recorder commands answer from, registered once.
std::shared_ptr<DesktopState> register_state(shell::AppHandle &app) {
    // Function statics are destroyed in reverse order of construction. Declaring the directory
    // first makes it outlive the state, whose services hold paths inside it.
    static quorix::testing::TempDir dir;
    // `app` matters only on the first call; later calls return the same state whatever they pass.
    static std::shared_ptr<DesktopState> state = [&] {
        // Secrets stay in memory instead of the system keychain. The one keychain object is given
        // to the authorization, the browser link and the filing service.
        const keychain::Keychain keychain(std::make_shared<quorix::testing::MemorySecretStore>());
        auto authorization = auth::AuthorizationService::create(dir / "profiles.json", keychain);
        EXPECT_TRUE(authorization) << authorization.error();
        auto recorder = std::make_shared<recorder::RecorderService>(dir.path(), recorder_options(dir.path()));
        // This shared_ptr is built from an empty owner and a raw pointer, so it refers to the app
        // without owning it and never deletes it. The app must therefore outlive the link.
        auto link = browser_link::BrowserLink::create(
            std::shared_ptr<events::EventSink>(std::shared_ptr<void>(), &app), recorder, keychain);
        EXPECT_TRUE(link) << link.error();
        auto filing = recorder_filing::RecorderFilingService::create(dir / "profiles.json", keychain);
        EXPECT_TRUE(filing) << filing.error();
        auto made = std::make_shared<DesktopState>(DesktopState{
            .authorization = authorization ? authorization.value() : nullptr,
            .runtime_supervisor = std::make_shared<runtime::RuntimeSupervisor>(),
            .recorder_service = recorder,
            .browser_link = link ? link.value() : nullptr,
            .filing_service = std::move(filing).value(),
            .shutdown_state = std::make_shared<ShutdownState>(kRunning),
        });
        // The commands find the state through the app, while the caller keeps a pointer to the
        // same object and can compare a command's answer with what the services say directly.
        EXPECT_TRUE(app.manage(made));
        return made;
    }();
    return state;
}

TEST_F(CommandSurfaceTest, TheStateCommandAnswersTheSavedConnectionsInStoreOrderWithoutTokens) {
    std::shared_ptr<DesktopState> state = register_state(app());
    const std::filesystem::path store_path = state->authorization->profiles_path();
    auto identity = [](std::string user_id, std::string email) {
        profiles::DesktopIdentity made;
        made.user_id = std::move(user_id);
        made.user_email = std::move(email);
        made.expires_at = "2030-01-01T00:00:00Z";
        made.api_base = "https://a";
        return made;
    };
    auto profile = [](std::string id, std::string label) {
        profiles::DesktopProfile made;
        made.id = std::move(id);
        made.workspace_label = std::move(label);
        made.expires_at = "2030-01-01T00:00:00Z";
        made.api_base = "https://a";
        return made;
    };
    // In both lists the record expected first is saved second, u1 after u2 and p2 after p1, so an
    // answer in order of insertion would fail the checks on index 0.
    profiles::ProfileStore store;
    store.upsert_identity(identity("u2", "b@example.com"));
    store.upsert_identity(identity("u1", "a@example.com"));
    store.upsert(profile("p1", "Zeta"));
    store.upsert(profile("p2", "Alpha"));
    ASSERT_TRUE(store.save(store_path));
    const std::string file_before = quorix::testing::read_bytes(store_path);

    const json answered = answer(command_table(), "desktop_get_state", json::object(), "main",
                                 "quorix://localhost/index.html");
    // The expectation is built from the store's own to_json and compared as a whole, so an extra
    // field in the answer, such as a token, fails the test just as a missing one does.
    json expected = {{"identities", json::array()}, {"profiles", json::array()}};
    for (const auto &identity : store.identities) expected["identities"].push_back(json(profiles::to_json(identity)));
    for (const auto &profile : store.profiles) expected["profiles"].push_back(json(profiles::to_json(profile)));
    EXPECT_EQ(answered, expected);
    // These two lines fix the order itself. The comparison above takes its order from the store
    // and would not notice if the store's sorting changed.
    EXPECT_EQ(answered["identities"][0]["userId"], "u1");
    EXPECT_EQ(answered["profiles"][0]["id"], "p2");
    EXPECT_EQ(quorix::testing::read_bytes(store_path), file_before) << "the state command never writes";

    // A file it cannot read is the store's sentence, unchanged.
    quorix::testing::write_bytes(store_path, "{");
    // The lone brace is unfinished JSON, so loading must fail. The expected sentence comes from
    // loading the same file, which leaves its wording to the store.
    const json broken = answer(command_table(), "desktop_get_state", json::object(), "main",
                               "quorix://localhost/index.html");
    ASSERT_TRUE(broken.contains("error")) << broken.dump();
    EXPECT_EQ(broken["error"], profiles::ProfileStore::load(store_path).error());
    // The broken file has to go before the removals, which would otherwise report the parse error.
    // The window test also expects empty lists from this shared directory.
    std::filesystem::remove(store_path);

    // The removals stop the (absent) runtime, then name what the store does not hold.
    const std::string chooser = "quorix://localhost/index.html";
    // A missing store file reads as an empty store, so the answer is an unknown id and not a file
    // error.
    EXPECT_EQ(answer(command_table(), "desktop_remove_profile", {{"profileId", "p9"}}, "main", chooser),
              json({{"error", "Unknown Quorix desktop profile"}}));
    EXPECT_EQ(answer(command_table(), "desktop_remove_identity", {{"userId", "u9"}}, "main", chooser),
              json({{"error", "Unknown Quorix desktop identity"}}));
    EXPECT_FALSE(std::filesystem::exists(store_path)) << "nothing is written for an unknown id";
}

TEST_F(CommandSurfaceTest, RealWindowsReachTheHandlerOnlyFromOwnPages) {
    std::shared_ptr<DesktopState> state = register_state(app());
    // The link is dereferenced further down, and register_state leaves it null when its creation
    // failed.
    ASSERT_TRUE(state->browser_link);

    // The chooser in main: recorder commands are refused by the window's label.
    EXPECT_EQ(page_call("main", "desktop_recorder_state"), json({{"error", kNotRecorderWindow}}));
    EXPECT_EQ(page_call("main", "desktop_browser_link_status"), json({{"error", kNotRecorderWindow}}));
    // Its own commands reach their services: the device authorization has nothing pending.
    EXPECT_EQ(page_call("main", "desktop_poll_authorization"),
              json({{"error", "No Quorix authorization is in progress"}}));

    // It opens the recorder window, whose page passes the recorder guard and reads the link's state.
    ASSERT_FALSE(app().has_window("recorder"));
    EXPECT_EQ(page_call("main", "desktop_open_recorder", {{"preferredProfileId", "a b"}}), json({{"ok", nullptr}}));
    ASSERT_TRUE(app().has_window("recorder"));
    ASSERT_TRUE(shell_->wait_until([&] {
        Result<std::string> address = app().page_address("recorder");
        return address && !address->empty();
    }));
    ASSERT_TRUE(shell_->wait_for_document("recorder"));
    // The profile id is form-encoded into the query, so the space in "a b" arrives as a plus sign.
    EXPECT_EQ(app().page_address("recorder").value(), "quorix://localhost/recorder.html?profile=a+b");
    // The expected value is read from the same service object that the command uses, so it holds
    // whatever state the link is in.
    EXPECT_EQ(page_call("recorder", "desktop_browser_link_status"),
              json({{"ok", json(browser_link::to_json(state->browser_link->status()))}}));
    EXPECT_EQ(page_call("recorder", "desktop_browser_link_pairing"),
              json({{"ok", json(browser_link::to_json(state->browser_link->pairing()))}}));
    // No profile is saved: nothing to file to.
    EXPECT_EQ(page_call("recorder", "desktop_recorder_filing_targets"), json({{"ok", json::array()}}));
    // The recorder commands reach the engine (the fake here) from the recorder page, and only from there.
    quorix::testing::FakeEngine engine(
        "ready\non device.list\nreply "
        R"({"mic":[{"id":"mic-a","name":"Mic A","is_default":true}],"system":[{"id":"Speakers","name":"Speakers"}],)"
        R"("permissions":{"mic":true}})"
        "\non model.load\nreply {\"loaded\":true,\"name\":\"small\"}\n"
        "on recording.start\nreply {\"recording_id\":\"rec-1\",\"started_at_utc_ms\":42}\n"
        "on recording.stop\nreply {\"audio_path\":\"/r/rec-1.wav\",\"duration_s\":2.5,\"meeting_id\":\"rec-1\"}\n");
    EXPECT_EQ(page_call("main", "desktop_recorder_start", {{"meetingName", "Standup"}}),
              json({{"error", kNotRecorderWindow}}));
    // The engine is started on demand. This has to be checked before the first permitted recorder
    // call below, since that call starts it.
    EXPECT_TRUE(engine.starts().empty()) << "a refused call never starts the engine";
    // The first permitted call brings the engine up: it must report the engine and model ready,
    // choose the default microphone from the scripted list and show no recording yet.
    const json snapshot = page_call("recorder", "desktop_recorder_state");
    ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
    EXPECT_EQ(snapshot["ok"]["engineReady"], true);
    EXPECT_EQ(snapshot["ok"]["modelReady"], true);
    EXPECT_EQ(snapshot["ok"]["selectedMicrophoneId"], "mic-a");
    EXPECT_EQ(snapshot["ok"]["recordingId"], nullptr);
    // The answers to start and stop keep the engine's snake_case keys, whereas the state snapshot
    // uses camelCase.
    EXPECT_EQ(page_call("recorder", "desktop_recorder_start",
                        {{"meetingName", "  Standup  "}, {"microphoneDeviceId", nullptr}, {"speakerDeviceId", "Speakers"}}),
              json({{"ok", {{"recording_id", "rec-1"}, {"started_at_utc_ms", 42}}}}));
    // recordingId was null before the start, so this shows that the service keeps the id which the
    // engine returned.
    EXPECT_EQ(page_call("recorder", "desktop_recorder_state")["ok"]["recordingId"], "rec-1");
    EXPECT_EQ(page_call("recorder", "desktop_recorder_stop"),
              json({{"ok", {{"audio_path", "/r/rec-1.wav"}, {"duration_s", 2.5}, {"meeting_id", "rec-1"}}}}));
    std::vector<std::string> sent;
    for (const std::string &line : engine.stdin_lines()) sent.push_back(json::parse(line).at("method"));
    // The exact list shows that the greeting comes first and that the model is loaded once, while
    // the devices are listed twice. It also proves that the refused start from main sent nothing.
    EXPECT_EQ(sent, (std::vector<std::string>{"engine.hello", "device.list", "model.load", "recording.start",
                                              "device.list", "recording.stop"}));
    // One engine process serves the whole sequence; it is not started anew for each command.
    EXPECT_EQ(engine.starts().size(), 1u);
    // The service belongs to the shared state and outlives this test, so it is shut down while the
    // scripted engine still exists. The lambda takes it as a parameter because a coroutine keeps
    // its parameters in its frame, but not the captures of its closure.
    EXPECT_TRUE(shell_->run_task([](std::shared_ptr<recorder::RecorderService> service) -> async::Task<Status> {
        co_await service->shutdown();
        co_return Status{};
    }(state->recorder_service)));
    // The recorder page is an own page, so the chooser's commands pass their guard there too. No runtime runs
    // and no profile is saved: the lists are empty.
    EXPECT_EQ(page_call("recorder", "desktop_get_state"),
              json({{"ok", {{"identities", json::array()}, {"profiles", json::array()}}}}));
    ASSERT_TRUE(app().close_window("recorder"));
    // The window may still be there when close_window returns. Waiting until it is gone keeps the
    // earlier check that no recorder window exists true for a later run in the same shell.
    ASSERT_TRUE(shell_->wait_until([&] { return !app().has_window("recorder"); }));

    // A loopback page in main has no bridge at all: the handler is never called.
    shell::testing::LoopbackServer server;
    server.add("/", "<!doctype html><title>runtime</title>");
    ASSERT_TRUE(shell_->load("main", server.url("/")));
    // The count is read after the load, so only calls made from the loopback page could change it.
    const int before = handler_calls.load();
    // page_call would not work here because this page does not define `call`. `typeof` gives
    // "undefined" for a missing property instead of throwing.
    Result<json> bridge = shell_->evaluate("main", "return typeof window.quorix;");
    ASSERT_TRUE(bridge) << bridge.error();
    EXPECT_EQ(bridge.value(), "undefined");
    EXPECT_EQ(handler_calls.load(), before);
    // SetUp waits for main to have a page but does not load one, so a later test would find the
    // loopback page here without this line.
    ASSERT_TRUE(shell_->load("main", "quorix://localhost/index.html"));
}

}  // namespace
}  // namespace quorix::desktop::commands
