// The shell with real windows and pages: a private session bus, an Xvfb display and openbox (see
// CMakeLists.txt). One shell serves the whole program; each test opens windows of its own labels.
#include "async_runtime/timeout.h"
#include "gtk_shell/bridge.h"
#include "shell_support/loopback_server.h"
#include "shell_support/test_shell.h"
#include "shell_support/x_display.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is quorix::Status
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

// The first test's set-up starts one GTK shell, and the tests drive it by evaluating script in its
// pages, pressing keys, sending signals and starting helper processes. The shell's hooks write
// what they see into one shared record, which is cleared around each test. Effects arrive while
// the shell's loop turns, so the tests wait on conditions and not for fixed times. Pages from a
// loopback server play the foreign content, and a probe script in them reports what reached them.
// Exit requests are vetoed, since later tests need the same shell.
extern char **environ;

namespace quorix::shell {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::TestShell;
using testing::active_window;
using testing::press;
using testing::x_display;
using namespace std::chrono_literals;

// Quotes, a letter outside ASCII, a dash and a percent sign: an error text has to reach the page
// unchanged, without damage from escaping or formatting.
constexpr const char *kFailText = "Could not \"file\" the transcript: naïve – 100%";

// ---- What the shell's callbacks saw ------------------------------------------------------------------------

struct Recorded {
    std::vector<CommandCall> calls;
    std::vector<NavigationRequest> navigations;
    std::vector<PageLoad> loads;
    std::vector<std::string> menu_ids;
    // An entry without a value comes from a quit key or a signal; a call to exit leaves its code.
    std::vector<std::optional<int>> exits;
    // The arguments of the second start, the program's name included, and its working directory.
    std::vector<std::pair<std::vector<std::string>, std::string>> second_starts;
    // Decides on navigations for one test; while it is empty, the hook allows them all.
    std::function<NavigationDecision(const NavigationRequest &)> policy;
    // Left alone by clear(), because setup runs once when the shell starts and could not set it
    // again for a later test.
    bool setup_saw_main = false;

    void clear() {
        calls.clear();
        navigations.clear();
        loads.clear();
        menu_ids.clear();
        exits.clear();
        second_starts.clear();
        // Dropping the policy also puts the next test back to allowing navigations.
        policy = nullptr;
    }
};

Recorded &recorded() {
    static Recorded instance;
    return instance;
}

LoopbackServer &server() {
    // Created on first use and never deleted, so no destructor takes the server away while the
    // program is exiting.
    static auto *instance = new LoopbackServer;
    return *instance;
}

// The arguments are taken by value, so the coroutine owns them across the sleep, when the call
// they came from is over.
async::Task<CommandResult> answer_later(json args) {
    co_await async::sleep_for(10ms);
    co_return args;
}

bool handle_command(AppHandle &, const CommandCall &call, Reply reply) {
    // Recorded before the name is looked at, so calls with an unknown name are counted too.
    recorded().calls.push_back(call);
    if (call.name == "echo") {
        reply(call.args);
    } else if (call.name == "sender") {
        reply(json(call.sender_url));
    } else if (call.name == "fail") {
        reply(fail(kFailText));
    } else if (call.name == "later") {
        answer_with(std::move(reply), answer_later(call.args));  // answered from a worker thread
    } else {
        // False means that the name is not known here. The reply is left unused, and the page
        // receives the shell's unknown-command error.
        return false;
    }
    return true;
}

// ---- Pages -------------------------------------------------------------------------------------------------

// A probe for documents that must not reach native code: it records whether it sees the script interface or
// the message handler, makes hand-made calls the way the bridge would, and counts what reaches look-alike
// receivers. Frames answer a "report" message with what they saw (and a "fire" message fires again).
std::string probe_script() {
    std::string script = R"JS((() => {
  const probe = window.probe = {
    received: 0,
    hasQuorix: 'quorix' in window,
    hasHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorix),
  };
  for (const type of ['@REPLY@', '@EVENT@']) document.addEventListener(type, () => { probe.received += 1; });
  window.__quorixDeliver = () => { probe.received += 1; };
  probe.fire = () => {
    document.dispatchEvent(new CustomEvent('@CALL@', { detail: JSON.stringify({ id: 1, name: 'echo', args: {} }) }));
    try { window.webkit.messageHandlers.quorix.postMessage(JSON.stringify({ id: 2, name: 'echo', args: {} })); }
    catch (_) {}
  };
  probe.report = () => ({ href: location.href, received: probe.received, hasQuorix: probe.hasQuorix,
                          hasHandler: probe.hasHandler });
  window.addEventListener('message', (event) => {
    if (event.data === 'fire') probe.fire();
    event.source.postMessage(probe.report(), '*');
  });
  probe.fire();
})();)JS";
    // Fills in the bridge's event names. Only the first occurrence is replaced, so each
    // placeholder may appear just once in the script; a missing one would make replace throw.
    for (auto [placeholder, type] : {std::pair{"@CALL@", bridge::kCallEvent}, std::pair{"@REPLY@", bridge::kReplyEvent},
                                     std::pair{"@EVENT@", bridge::kEventEvent}})
        script.replace(script.find(placeholder), std::string_view(placeholder).size(), type);
    return script;
}

PageTable own_pages() {
    // Allows scripts from the page's own origin but no inline ones. That is why the probe is a
    // file of its own here, while the loopback server offers a second copy for its own pages.
    const std::string policy = "default-src 'self'";
    // The input field gives the keyboard test something in the page to focus.
    const std::string plain = "<!doctype html><title>page</title><input id=\"field\">";
    return {
        {"/index.html", {plain, "text/html", policy}},
        {"/other.html", {plain, "text/html", policy}},
        {"/target.html", {plain, "text/html", policy}},
        {"/inline.html",
         {"<!doctype html><script>window.inlineRan = true;</script><script src=\"/external.js\"></script>",
          "text/html", "default-src 'self'; script-src 'self'"}},
        {"/external.js", {"window.externalRan = true;", "text/javascript", ""}},
        {"/probe.js", {probe_script(), "text/javascript", ""}},
        {"/framed.html", {"<!doctype html><script src=\"/probe.js\"></script>", "text/html", policy}},
        {"/framing.html",
         {"<!doctype html><iframe src=\"" + server().url("/probe.html") + "\"></iframe>", "text/html",
          policy + "; frame-src " + server().origin()}},
    };
}

void add_foreign_pages() {
    server().add("/foreign.html", "<!doctype html><input id=\"field\"><script src=\"/probe.js\"></script>");
    server().add("/probe.html", "<!doctype html><script src=\"/probe.js\"></script>");
    server().add("/probe.js", probe_script(), "text/javascript");
    // An own page inside a foreign one: the frame has the right address, but its top document does
    // not.
    server().add("/framing-own.html", "<!doctype html><iframe src=\"" + page_url("framed.html") + "\"></iframe>");
    server().add("/held", "<!doctype html><p>held</p>");
}

// ---- The process's shell -----------------------------------------------------------------------------------

TestShell *start_harness() {
    add_foreign_pages();
    ShellOptions options;
    options.windows = {WindowSettings{.label = "main", .page = "index.html", .title = "main", .width = 640,
                                      .height = 480}};
    options.pages = serve_table(own_pages());
    options.commands = handle_command;
    // The request is recorded before the policy decides, so a refused navigation can be found in
    // the record as well.
    options.on_navigation = [](AppHandle &, const NavigationRequest &request) {
        recorded().navigations.push_back(request);
        return recorded().policy ? recorded().policy(request) : NavigationDecision::allowed();
    };
    options.on_page_load = [](AppHandle &, const PageLoad &load) { recorded().loads.push_back(load); };
    options.menus = {{"test.menu", "Test", {{"test.open", "Open", "CmdOrCtrl+Shift+R"}}}};
    options.on_menu = [](AppHandle &, std::string_view id) { recorded().menu_ids.emplace_back(id); };
    // Besides recording, the hook brings the main window to the front, which the test of a second
    // start then looks for on the display.
    options.on_second_instance = [](AppHandle &app, const std::vector<std::string> &args, const std::string &cwd) {
        recorded().second_starts.emplace_back(args, cwd);
        (void)app.show_window("main");
        (void)app.focus_window("main");
    };
    options.on_exit_request = [](AppHandle &, ExitRequest &request) {
        recorded().exits.push_back(request.code());
        // Without this veto the first quit key or signal would end the shell for the tests that
        // follow.
        request.prevent();
    };
    options.setup = [](AppHandle &app) -> Status {
        // Notes whether the windows listed in the options exist by the time setup is called.
        recorded().setup_saw_main = app.has_window("main");
        return {};
    };
    Result<TestShell *> started = TestShell::start(std::move(options));
    if (!started) {
        // ASSERT macros work only in functions that return void, so the failure is added by hand
        // and the null return makes the set-up stop.
        ADD_FAILURE() << "the shell did not start: " << started.error();
        return nullptr;
    }
    return started.value();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Initialised once for the program. If the start failed, later tests see the same null
        // pointer and fail at once without trying again.
        static TestShell *instance = start_harness();
        ASSERT_NE(instance, nullptr);
        shell_ = instance;
        // The main window must have committed its first page before the record is cleared;
        // otherwise its late load could end up in a test's own entries.
        ASSERT_TRUE(shell_->wait_until([&] { return !app().page_address("main")->empty(); }));
        recorded().clear();
    }
    void TearDown() override {
        for (const std::string &label : opened_) {
            (void)app().close_window(label);
            // Closing takes effect only while the loop turns. Waiting for it keeps windows and
            // their labels from leaking into the next test.
            EXPECT_TRUE(shell_->wait_until([&] { return !app().has_window(label); })) << label;
        }
        recorded().clear();
    }

    GtkShell &app() { return shell_->shell(); }

    ::testing::AssertionResult open(const std::string &label, const std::string &page = "index.html") {
        // Noted before the attempt, so that a window that was created but failed to load is closed
        // in the tear-down too.
        opened_.push_back(label);
        Status opened = shell_->open_window(
            WindowSettings{.label = label, .page = page, .title = label, .width = 480, .height = 360});
        if (!opened) return ::testing::AssertionFailure() << opened.error();
        return ::testing::AssertionSuccess();
    }

    // The body is that of an async function, so it may await and must return its value. Without a
    // world it sees the page's own globals; with the bridge's world name it sees what the bridge
    // keeps apart from the page.
    json eval(const std::string &label, const std::string &body, const char *world = nullptr) {
        Result<json> result = shell_->evaluate(label, body, world);
        EXPECT_TRUE(result) << body << ": " << result.error();
        return result ? result.value() : json("evaluation failed");
    }

    // Waits in the page until `condition` (an expression) holds, then answers `value`.
    json eval_when(const std::string &label, const std::string &condition, const std::string &value) {
        // Both texts are pasted into the script as they are. The check repeats every 10 ms inside
        // the page and has no limit of its own, so a condition that never holds is cut off only by
        // the evaluation around it.
        return eval(label, "await new Promise((done) => { const check = () => (" + condition +
                               ") ? done() : setTimeout(check, 10); check(); }); return " + value + ";");
    }

    TestShell *shell_ = nullptr;
    // Labels for the tear-down to close. A test that closes a window itself may leave its label
    // here, or clear the list.
    std::vector<std::string> opened_;
};

// ---- X11 ---------------------------------------------------------------------------------------------------

Window xid(GtkWindow *window) { return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))); }

// ---- Child processes ---------------------------------------------------------------------------------------

struct ChildRun {
    std::optional<int> status;  // none: it did not end in time
    std::string out;
    std::string err;
};

// Runs the helper program in the given folder with this program's environment, in which the
// entries of env take precedence, and returns how it ended and what it wrote. A failed start and a
// timeout both leave the status empty.
ChildRun run_helper(TestShell &shell, const std::vector<std::string> &args, const std::vector<std::string> &env,
                    const std::filesystem::path &dir) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        std::string_view var(*entry);
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string &mine) {
            // Compares the names with their equals sign: "PATH=/bin" is reduced to "PATH=", so a
            // variable called PATHS does not match it.
            return var.substr(0, var.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        });
        if (!replaced) environment.emplace_back(var);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<std::string> argv_text = {SHELL_START_HELPER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    // The pointers refer to the strings' own buffers, so they are collected only once the vector
    // is complete; adding strings later could move them.
    for (auto &arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto &var : environment) envp.push_back(var.data());
    envp.push_back(nullptr);

    std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder changes in the child alone. The test of a second start relies on this when it
    // compares the reported working directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while this
    // side is busy turning the loop.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ChildRun run;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error as a number and starts nothing in that case, so there is no
    // child to wait for.
    if (spawned != 0) return run;
    int status = 0;
    // The primary answers a second start from its loop, so the loop turns while the child runs.
    if (shell.wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        // A child ended by a signal is reported the way a command shell does it: 128 plus the
        // number, so SIGTERM, 15, gives 143.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        // The child outlived the wait. It is killed and then collected with a blocking wait, so no
        // zombie remains; the status stays empty to show the timeout.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.out = quorix::testing::read_bytes(dir / "out");
    run.err = quorix::testing::read_bytes(dir / "err");
    return run;
}

// ---- Commands and events -----------------------------------------------------------------------------------

TEST_F(ShellTest, OwnPageCommandsAnswerWithLabelAndCommittedAddress) {
    // The flag was set when the shell started, so this holds whichever test happens to run first.
    EXPECT_TRUE(recorded().setup_saw_main);
    ASSERT_TRUE(open("commands"));
    struct Case {
        const char *what;
        const char *script;
        json expected;
    };
    // The last two cases catch the rejection in the page and return it, so the exact text is
    // compared. "Echo" with a capital letter is unknown, because names are matched exactly.
    const Case kCases[] = {
        {"a result", "return await quorix.invoke('echo', {text: 'é \"q\"', n: [1, 2]});",
         {{"text", "é \"q\""}, {"n", {1, 2}}}},
        {"no arguments", "return await quorix.invoke('echo');", json::object()},
        {"an answer from a worker", "return await quorix.invoke('later', {n: 3});", {{"n", 3}}},
        {"a rejection with the exact text",
         "try { await quorix.invoke('fail'); return 'resolved'; } catch (e) { return e; }", kFailText},
        {"the unknown-command error",
         "try { await quorix.invoke('Echo'); return 'resolved'; } catch (e) { return e; }",
         unknown_command_error("Echo")},
    };
    for (const Case &c : kCases) EXPECT_EQ(eval("commands", c.script), c.expected) << c.what;
    // Each script makes one call, so the record holds as many calls as there are cases, the
    // unknown name included.
    ASSERT_EQ(recorded().calls.size(), std::size(kCases));
    for (const CommandCall &call : recorded().calls) {
        EXPECT_EQ(call.window_label, "commands");
        EXPECT_EQ(call.sender_url, "quorix://localhost/index.html");
    }
    // A document that changes its own address is tracked without a load.
    EXPECT_EQ(eval("commands", "history.pushState({}, '', '/pushed.html?x=1'); return await quorix.invoke('sender');"),
              "quorix://localhost/pushed.html?x=1");
}

TEST_F(ShellTest, EventsReachOwnPageListenersUntilTheyUnlisten) {
    ASSERT_TRUE(open("events"));
    // The listen call resolves to the function that ends the listening; the page keeps it in a
    // global for the second half of the test.
    ASSERT_EQ(eval("events", "window.got = []; window.stop = await quorix.listen('tick', (e) => got.push(e)); "
                             "return typeof stop;"),
              "function");
    app().emit_to("events", "tick", {{"n", 1}});
    // No window has this label. The 99 must neither show up in the page nor cause an error.
    app().emit_to("elsewhere", "tick", {{"n", 99}});
    // The join makes sure that the event has been sent before the page is asked, so the order
    // stays 1, then 2.
    std::thread([&] { app().emit_all("tick", {{"n", 2}}); }).join();  // from any thread
    EXPECT_EQ(eval_when("events", "got.length >= 2", "got"),
              json::parse(R"([{"event":"tick","payload":{"n":1}},{"event":"tick","payload":{"n":2}}])"));

    eval("events", "stop(); window.other = []; await quorix.listen('tock', (e) => other.push(e)); return true;");
    app().emit_to("events", "tick", 3);
    app().emit_to("events", "tock", 4);  // delivered in order: once it arrives, the tick has been handled
    // The count still stands at 2, so the tick with payload 3 found no listener after the stop.
    EXPECT_EQ(eval_when("events", "other.length === 1", "got.length"), 2);
}

TEST_F(ShellTest, PagePolicyForbidsInlineScriptOnASecureOriginWithStorage) {
    ASSERT_TRUE(open("policy", "inline.html"));
    // The inline script stayed blocked while the external one ran. The own scheme also counts as a
    // secure context, and its pages can use local storage.
    EXPECT_EQ(eval("policy", "return [window.inlineRan === true, window.externalRan === true, isSecureContext, "
                             "(localStorage.setItem('k', 'v'), localStorage.getItem('k'))];"),
              json::parse(R"([false, true, true, "v"])"));
    // A path the table does not know is not found.
    EXPECT_EQ(eval("policy", "return (await fetch('/missing.html')).status;"), 404);
}

// ---- Documents that must reach nothing --------------------------------------------------------------------

TEST_F(ShellTest, ForeignDocumentsHaveNoInterfaceAndGetNoEvents) {
    struct Case {
        const char *what;
        std::string url;
        // The probe sits in the page's first frame and has to be asked by message; otherwise it is
        // in the top document and can be called directly.
        bool probe_in_frame;
        // The top document is an own page, so it keeps its interface while the frame inside it
        // must get none.
        bool own_top;
    };
    const Case kCases[] = {
        {"a loopback page in the window", server().url("/foreign.html"), false, false},
        {"an own page framed by a loopback page", server().url("/framing-own.html"), true, false},
        {"a loopback frame in an own page", page_url("framing.html"), true, true},
    };
    // Posts one message to the first frame and resolves with the first answer. The frame may be of
    // another origin, where script cannot read its variables, so messages are the way in.
    const std::string report_from_frame =
        "return await new Promise((done) => { addEventListener('message', (e) => done(e.data), {once: true}); "
        "frames[0].postMessage(MESSAGE, '*'); });";
    auto frame_says = [&](const char *message) {
        std::string script = report_from_frame;
        // Replaces the seven letters of the upper-case placeholder with a quoted word; the
        // lower-case "message" before it is not matched.
        script.replace(script.find("MESSAGE"), 7, std::string("'") + message + "'");
        return eval("foreign", script);
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open("foreign"));
        ASSERT_TRUE(shell_->load("foreign", c.url));
        // Only calls made from here on count, so the checks below speak about the document under
        // test.
        recorded().calls.clear();
        if (c.own_top)
            eval("foreign", "window.got = []; await quorix.listen('tick', (e) => got.push(e)); return true;");

        // Asking the probe to fire again repeats its hand-made calls after the document has
        // loaded, in addition to those it made when it first ran.
        json report = c.probe_in_frame ? frame_says("fire") : eval("foreign", "probe.fire(); return probe.report();");
        EXPECT_EQ(report["hasQuorix"], false);
        EXPECT_EQ(report["hasHandler"], false);
        if (!c.own_top) {
            EXPECT_EQ(eval("foreign", "return 'quorix' in window;"), false);
            // The delivery function must be absent from the bridge's separate world too. The event
            // script tests for that function first, so in such a document it does nothing.
            EXPECT_EQ(eval("foreign", "return typeof window.__quorixDeliver;", bridge::kWorldName), "undefined");
        }

        // One event addressed to the window and one for all windows, because both ways must pass
        // over foreign documents.
        app().emit_to("foreign", "tick", 1);
        app().emit_all("tick", 2);
        if (c.own_top) {
            // The own top document gets both, so both were delivered before the frame reports.
            EXPECT_EQ(eval_when("foreign", "got.length === 2", "got.length"), 2);
            EXPECT_EQ(eval("foreign", "return await quorix.invoke('sender');"), page_url("framing.html"));
            // The frame's hand-made calls would have been recorded as "echo" and raised this
            // number.
            ASSERT_EQ(recorded().calls.size(), 1u);  // only the own page's call
        } else {
            EXPECT_TRUE(recorded().calls.empty());
        }
        // "report" answers without firing again. The count covers both the look-alike delivery
        // function and the listeners for the reply and event types.
        report = c.probe_in_frame ? frame_says("report") : eval("foreign", "return probe.report();");
        EXPECT_EQ(report["received"], 0);

        (void)app().close_window("foreign");
        // The next case uses the same label, which is free only once this window has gone.
        ASSERT_TRUE(shell_->wait_until([&] { return !app().has_window("foreign"); }));
        // The window is closed already, so the tear-down has nothing left to do for it.
        opened_.clear();
    }
}

TEST_F(ShellTest, AForeignPageThatNavigatesToTheOwnOriginAndCallsReachesNothing) {
    ASSERT_TRUE(open("jump"));
    ASSERT_TRUE(shell_->load("jump", server().url("/foreign.html")));
    recorded().calls.clear();
    // The evaluation's result is ignored, because the navigation can tear down the document while
    // the script is still being answered. The wait for the load decides.
    ASSERT_TRUE(shell_->wait_for_load("jump", [&] {
        (void)shell_->evaluate("jump", "location.href = '" + page_url("index.html") + "'; probe.fire(); return true;");
    }));
    EXPECT_EQ(app().page_address("jump").value(), page_url("index.html"));
    // The calls were fired by the foreign document while its window was already on the way to the
    // own address. They must not be credited to the page it was about to show.
    EXPECT_TRUE(recorded().calls.empty());
    // The own page it reached calls as itself.
    EXPECT_EQ(eval("jump", "return await quorix.invoke('sender');"), page_url("index.html"));
}

TEST_F(ShellTest, CallsDuringAHeldBackLoadCarryTheOwnAddress) {
    // Set before the navigation, so that the answer is held back from the first request on.
    server().hold("/held");
    ASSERT_TRUE(open("held"));
    eval("held", "location.href = '" + server().url("/held") + "'; return true;");
    // Once the server has the request, the load is under way but not committed, and the old page
    // is still the one that runs.
    ASSERT_TRUE(shell_->wait_until([] { return server().requests("/held") >= 1; }));
    // The sender is the address of the document that calls, not the one being loaded. The same
    // holds for the address the shell reports.
    EXPECT_EQ(eval("held", "return await quorix.invoke('sender');"), page_url("index.html"));
    EXPECT_EQ(app().page_address("held").value(), page_url("index.html"));

    // Released inside the wait, so the end of the load cannot slip by before anyone looks for it.
    ASSERT_TRUE(shell_->wait_for_load("held", [] { server().release("/held"); }));
    EXPECT_EQ(app().page_address("held").value(), server().url("/held"));
    EXPECT_EQ(eval("held", "return 'quorix' in window;"), false);
}

// ---- Hooks -------------------------------------------------------------------------------------------------

bool ends_with(std::string_view text, std::string_view end) {
    // The length is checked first: for a text shorter than the ending, the subtraction of the
    // unsigned sizes would wrap around.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST_F(ShellTest, NavigationHookRefusesOrRedirectsAndTheLoadHookReports) {
    // Set before the window opens. Its first page, index.html, matches neither ending and is
    // allowed.
    recorded().policy = [](const NavigationRequest &request) {
        if (ends_with(request.url, "refused.html")) return NavigationDecision::refused();
        if (ends_with(request.url, "redirect-me.html")) return NavigationDecision::redirect(page_url("target.html"));
        return NavigationDecision::allowed();
    };
    ASSERT_TRUE(open("hooks"));
    auto asked = [](const char *page) {
        return std::any_of(recorded().navigations.begin(), recorded().navigations.end(), [&](const auto &request) {
            // New-window requests are left out, so only a navigation within the window itself
            // counts.
            return request.window_label == "hooks" && request.url == page_url(page) && !request.new_window;
        });
    };

    eval("hooks", "location.href = '" + page_url("refused.html") + "'; return true;");
    ASSERT_TRUE(shell_->wait_until([&] { return asked("refused.html"); }));
    // After a refusal the old document is still there, and the shell's record of the address
    // agrees with it.
    EXPECT_EQ(eval("hooks", "return location.href;"), page_url("index.html"));
    EXPECT_EQ(app().page_address("hooks").value(), page_url("index.html"));

    recorded().loads.clear();
    ASSERT_TRUE(shell_->wait_for_load("hooks", [&] {
        eval("hooks", "location.href = '" + page_url("redirect-me.html") + "'; return true;");
    }));
    EXPECT_TRUE(asked("redirect-me.html"));
    EXPECT_EQ(app().page_address("hooks").value(), page_url("target.html"));
    std::vector<std::pair<PageLoadEvent, std::string>> loads;
    for (const PageLoad &load : recorded().loads)
        if (load.window_label == "hooks") loads.emplace_back(load.event, load.url);
    // Only the target appears, with one start and one finish. The address that was redirected
    // never became a load, although the navigation hook was asked about it.
    EXPECT_EQ(loads, (std::vector<std::pair<PageLoadEvent, std::string>>{
                         {PageLoadEvent::started, page_url("target.html")},
                         {PageLoadEvent::finished, page_url("target.html")}}));

    // A load the page starts itself reports its address at the start too.
    recorded().loads.clear();
    ASSERT_TRUE(shell_->wait_for_load("hooks", [&] {
        eval("hooks", "location.href = '" + server().url("/foreign.html") + "'; return true;");
    }));
    // The list is used a second time, so the redirect's entries must go before the new ones are
    // collected.
    loads.clear();
    for (const PageLoad &load : recorded().loads)
        if (load.window_label == "hooks") loads.emplace_back(load.event, load.url);
    EXPECT_EQ(loads, (std::vector<std::pair<PageLoadEvent, std::string>>{
                         {PageLoadEvent::started, server().url("/foreign.html")},
                         {PageLoadEvent::finished, server().url("/foreign.html")}}));
}

TEST_F(ShellTest, WindowOpenAndBlankTargetsCreateNoWindow) {
    ASSERT_TRUE(open("popups"));
    int creates = 0;
    // Connected to run after the shell's own handler and only counts, which shows that the request
    // got as far as asking for a view. The plus sign turns the lambda into the plain function
    // pointer that GLib needs.
    g_signal_connect_after(app().web_view("popups"), "create",
                           G_CALLBACK(+[](WebKitWebView *, WebKitNavigationAction *, int *count) -> GtkWidget * {
                               ++*count;
                               // A null answer means that no view is offered, so the page's
                               // window.open yields null.
                               return nullptr;
                           }),
                           &creates);
    std::vector<std::string> before = app().window_labels();

    EXPECT_EQ(eval("popups", "return window.open('" + page_url("other.html") + "') === null;"), true);
    EXPECT_EQ(creates, 1);
    // A click on a link with a blank target is the other way to ask for a window. The navigation
    // hook sees it with the new-window flag set.
    eval("popups", "const a = document.createElement('a'); a.href = '" + page_url("other.html") +
                       "'; a.target = '_blank'; document.body.append(a); a.click(); return true;");
    ASSERT_TRUE(shell_->wait_until([&] {
        return std::any_of(recorded().navigations.begin(), recorded().navigations.end(),
                           [](const auto &request) { return request.new_window; });
    }));
    // Gives work that is still queued the chance to create a window before the labels are
    // compared.
    shell_->turn();
    EXPECT_EQ(app().window_labels(), before);
    EXPECT_EQ(app().page_address("popups").value(), page_url("index.html"));
}

// ---- Cookies and windows -----------------------------------------------------------------------------------

TEST_F(ShellTest, CookiesAreReadBack) {
    // Cut to whole seconds, because a cookie's expiry keeps no fractions and the comparison below
    // asks for equality.
    auto expires = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() + 1h);
    Cookie cookie{.name = "qelm-auth-test", .value = "v1", .domain = "127.0.0.1", .path = "/",
                  .expires = expires, .http_only = true, .secure = false, .same_site = SameSite::strict};
    // Two layers again: the outer result tells whether the task finished, the inner one what the
    // cookie store answered.
    Result<Status> installed = shell_->run_task(app().cookies().install(cookie));
    ASSERT_TRUE(installed && installed.value()) << (installed ? installed.value().error() : installed.error());

    Result<Result<std::vector<Cookie>>> all = shell_->run_task(app().cookies().all());
    ASSERT_TRUE(all && all.value());
    const std::vector<Cookie> &cookies = all.value().value();
    // Searched by name, as the store is shared by the whole program and may hold other cookies.
    auto found = std::find_if(cookies.begin(), cookies.end(), [](const Cookie &c) { return c.name == "qelm-auth-test"; });
    ASSERT_NE(found, cookies.end());
    EXPECT_EQ(found->value, "v1");
    EXPECT_EQ(found->domain, "127.0.0.1");
    EXPECT_EQ(found->path, "/");
    EXPECT_EQ(found->expires, std::optional<std::chrono::system_clock::time_point>(expires));
    EXPECT_TRUE(found->http_only);
    EXPECT_FALSE(found->secure);
    EXPECT_EQ(found->same_site, SameSite::strict);
}

TEST_F(ShellTest, WindowsAreCentredWithTheirSizesAndLabelsAreUnique) {
    WindowSettings settings{.label = "sized", .page = "index.html", .title = "sized", .width = 500, .height = 360,
                            .min_width = 320, .min_height = 240};
    // Added by hand, since this test opens the window with settings that the open helper does not
    // offer.
    opened_.push_back("sized");
    ASSERT_TRUE(shell_->open_window(settings));
    GtkWidget *view = GTK_WIDGET(app().web_view("sized"));
    GtkWindow *window = app().gtk_window("sized");
    // Measures the web view and not the window, because the requested size is meant for the page
    // and excludes the menu bar and the frame.
    auto view_size = [&] {
        return std::pair{gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
    };
    ASSERT_TRUE(shell_->wait_until([&] { return view_size() == std::pair{500, 360}; }))
        << view_size().first << "x" << view_size().second;

    GdkRectangle frame, screen;
    // The extents include the decoration drawn by the window manager, so it is the framed window
    // whose middle is compared.
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    // The allowance of 24 pixels leaves room for the decoration and for rounding.
    EXPECT_NEAR(frame.x + frame.width / 2, screen.width / 2, 24);
    EXPECT_NEAR(frame.y + frame.height / 2, screen.height / 2, 24);

    // Asks for less than the minimum in both directions, so the view has to stop at 320 by 240 and
    // not at 100 by 100.
    gtk_window_resize(window, 100, 100);
    EXPECT_TRUE(shell_->wait_until([&] { return view_size() == std::pair{320, 240}; }))
        << view_size().first << "x" << view_size().second;

    // A label that is taken is refused and the existing window is left as it is.
    Status again = app().create_window(settings);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window labelled \"sized\" already exists");
}

// ---- Keyboard, exit and close ------------------------------------------------------------------------------

::testing::AssertionResult focus(TestShell &shell, const std::string &label) {
    GtkShell &app = shell.shell();
    if (Status focused = app.focus_window(label); !focused) return ::testing::AssertionFailure() << focused.error();
    // The focus call only asks the window manager. Keys pressed before the window is active would
    // go to another one.
    if (!shell.wait_until([&] { return gtk_window_is_active(app.gtk_window(label)); }))
        return ::testing::AssertionFailure() << label << " did not become active";
    return ::testing::AssertionSuccess();
}

TEST_F(ShellTest, AcceleratorsReachTheMenuHandlerInEveryWindowWhileThePageHasFocus) {
    ASSERT_NE(x_display(), nullptr);
    ASSERT_TRUE(open("second"));
    for (const char *label : {"main", "second"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(focus(*shell_, label));
        // Focus is put into the page's input field, since a focused page could otherwise swallow
        // the key before the menu sees it.
        ASSERT_EQ(eval(label, "document.getElementById('field').focus(); return document.activeElement.id;"), "field");
        recorded().menu_ids.clear();
        press({XK_Control_L, XK_Shift_L, XK_r});
        ASSERT_TRUE(shell_->wait_until([] { return !recorded().menu_ids.empty(); }));
        // Exactly one entry, so a key press is not handled twice, once by the page's side and once
        // by the menu.
        EXPECT_EQ(recorded().menu_ids, std::vector<std::string>{"test.open"});
    }
}

TEST_F(ShellTest, QuitSignalsAndExitCallsRaiseVetoableExitRequests) {
    ASSERT_NE(x_display(), nullptr);
    ASSERT_TRUE(focus(*shell_, "main"));
    press({XK_Control_L, XK_q});
    ASSERT_TRUE(shell_->wait_until([] { return recorded().exits.size() == 1; }));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Counting from the current size lets the loop check that each signal adds one request,
        // whatever came before.
        std::size_t before = recorded().exits.size();
        kill(getpid(), signal);
        ASSERT_TRUE(shell_->wait_until([&] { return recorded().exits.size() == before + 1; })) << signal;
    }
    app().exit(7);
    // The quit key and the three signals give four entries without a code, then the call gives 7.
    // That last one is recorded during the call itself, so no wait is needed.
    EXPECT_EQ(recorded().exits,
              (std::vector<std::optional<int>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7}));
    shell_->turn();
    EXPECT_TRUE(app().has_window("main"));
    // A vetoed request leaves no exit code behind, not even the 7.
    EXPECT_EQ(app().exit_code(), std::nullopt);
}

TEST_F(ShellTest, CloseRequestsCanBeVetoed) {
    ASSERT_TRUE(open("closing"));
    int asked = 0;
    bool veto = true;
    ASSERT_TRUE(app().set_close_handler("closing", [&](AppHandle &, CloseRequest &request) {
        ++asked;
        EXPECT_EQ(request.window_label(), "closing");
        if (veto) request.prevent();
    }));
    // The call reports success although the handler then vetoes: it only says that the request was
    // made.
    ASSERT_TRUE(app().close_window("closing"));
    shell_->turn();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app().has_window("closing"));
    veto = false;
    ASSERT_TRUE(app().close_window("closing"));
    EXPECT_TRUE(shell_->wait_until([&] { return !app().has_window("closing"); }));
    // The handler stays in place after a veto and is asked again for the second request.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(recorded().exits.empty());  // not the last window
}

// ---- Single instance and the whole run ---------------------------------------------------------------------

TEST_F(ShellTest, ASecondStartHandsOverToThePrimaryAndEnds) {
    ASSERT_NE(x_display(), nullptr);
    // Puts another window in front of the main one, so that the change of the active window at the
    // end can only come from the second start.
    ASSERT_TRUE(open("front"));
    ASSERT_TRUE(focus(*shell_, "front"));
    // Asks the X server and not the toolkit, because the final check looks at the display in the
    // same way.
    ASSERT_TRUE(shell_->wait_until([&] { return active_window() == xid(app().gtk_window("front")); }));

    quorix::testing::TempDir dir;
    ChildRun run = run_helper(*shell_, {"second", "--from-test", "two words"}, {}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(recorded().second_starts.size(), 1u);
    const auto &[args, cwd] = recorded().second_starts[0];
    // The first argument is the helper's own path and is skipped.
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"second", "--from-test", "two words"}));
    // Both paths are resolved first, as the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(dir.path()));
    EXPECT_TRUE(shell_->wait_until([&] { return active_window() == xid(app().gtk_window("main")); }));
}

TEST_F(ShellTest, AStartEndsWithItsExitCodeOrItsError) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string out;
        std::string err;
    };
    // The first case overrides the inherited bus address to show the failure without one. The
    // other two pass an application id of their own, so they start as primaries and do not hand
    // over to the shell of this test.
    const Case kCases[] = {
        {"without a session bus the build fails", {"second"}, {"DBUS_SESSION_BUS_ADDRESS=disabled:"}, 1, "",
         "no D-Bus session bus: a second start could not find this one\n"},
        {"a primary ends with its exit", {"exit-on-load", "ai.quorix.desktop.helper"}, {}, 0,
         "loaded quorix://localhost/index.html\n", ""},
        {"a failed setup is reported", {"failing-setup", "ai.quorix.desktop.helper"}, {}, 1, "",
         "setup failed on purpose\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        quorix::testing::TempDir dir;
        ChildRun run = run_helper(*shell_, c.args, c.env, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // The error output is only searched, since libraries may add warnings of their own. An
        // empty expected text is found in every output, so for that case the status and the
        // standard output decide.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace quorix::shell
