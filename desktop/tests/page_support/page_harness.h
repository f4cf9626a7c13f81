// The page-test harness: the shipped pages, exactly as the program serves them (packed assets, content
// security policy, the shell's script interface), in real WebKitGTK windows of the shell, driven by script
// from a GoogleTest program. Tests run under tests/facilities/with-display inside with-keyring
// (`FACILITIES display keyring`), which gives the display and the session bus the shell needs.
//
// The native side is either the scripted stand-in (`native()`: records every call and answers from the
// test's script) or a command handler the test hands in (the real one, for end-to-end runs).
//
// Around the page the harness plays the parts of the user and the machine that a page test must control:
// - the clock: a user script installed at document start replaces the page's Date, setTimeout and
//   setInterval by a fake clock that moves only when the test advances it, so polling and timers are run
//   at once, in order, and nothing waits for real time;
// - confirmation dialogs (window.confirm) are answered as the test says and recorded with their text;
// - downloads are saved in a folder of the test's choosing and recorded;
// - the web process's time zone (TZ) is set before WebKit starts, and the pages' language with it.
//
// One harness per process (the shell is process-wide), used from the test thread, which is the shell's
// main thread: every wait turns the loop. A test calls `reset` first, then loads its page with `open`.
#pragma once

#include "config/configuration.h"
#include "page_support/scripted_native.h"
#include "shell_support/test_shell.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitUserScript WebKitUserScript;

namespace quorix::pages::testing {

using shell::testing::kWaitLimit;

struct HarnessOptions {
    // TZ for the web process (and this process), e.g. "America/Los_Angeles"; empty: inherited.
    std::string time_zone;
    // The user's preferred language for the pages (a language tag, e.g. "en-US"): navigator.language and the
    // default locale of Intl's collation and date formats. Empty: the process's locale (with LANG=C.UTF-8,
    // WebKit reads it as "en-US-u-va-posix", whose collation puts every capital before every small letter).
    std::string language;
    // The command handler; none: the scripted stand-in.
    shell::CommandHandler commands;
    // Last changes to the shell's options before it starts (a setup step, hooks); for end-to-end runs.
    std::function<void(shell::ShellOptions &)> adjust;
    // The application data folder the configuration's asset protocol serves from; empty: a private folder.
    std::filesystem::path data_directory;
};

struct ScriptDialog {
    std::string kind;  // "alert", "confirm", "prompt" or "before-unload"
    std::string message;
    bool answer = false;  // what a confirmation was answered
};

struct Download {
    std::string uri;
    std::string suggested_name;
    std::filesystem::path destination;  // empty until decided
    bool finished = false;
    std::string error;  // set when it failed
};

class PageHarness {
public:
    // Builds the configuration and starts the process's shell on the first call; later calls answer the same
    // harness and ignore their options.
    static Result<PageHarness *> start(HarnessOptions options = {});

    shell::testing::TestShell &test_shell() { return *shell_; }
    shell::GtkShell &shell() { return shell_->shell(); }
    ScriptedNative &native() { return native_; }
    const config::Configuration &configuration() const { return configuration_; }

    // Clears what an earlier test left: the stand-in's script and calls, dialog answers and records,
    // downloads, the clock start (back to the real time), and the own origin's local storage.
    void reset();

    // Installs the clock and the dialog and download handling on a window's view. "main" is instrumented at
    // start; a window made later is instrumented before its first page is loaded by the harness.
    Status instrument(std::string_view label);

    // Loads quorix://localhost/<path> (a query allowed) and waits until it has finished loading.
    Status open(std::string_view path, std::string_view label = "main");

    // ---- The page ----------------------------------------------------------------------------------------

    // Runs `body` as an async function body in the page's own world and answers its value as JSON.
    Result<nlohmann::json> run(std::string_view body, std::string_view label = "main");
    // The text of the first element matching the CSS selector; fails without one.
    Result<std::string> text(std::string_view selector, std::string_view label = "main");
    // Clicks the first element matching the selector (as element.click(): a disabled control ignores it).
    Status click(std::string_view selector, std::string_view label = "main");
    // Turns the loop until the JavaScript expression is truthy in the page; false when the limit passed.
    bool wait_for(std::string_view expression, std::string_view label = "main",
                  std::chrono::milliseconds limit = kWaitLimit);
    // Turns the loop until the stand-in has recorded `count` calls of `name`.
    bool wait_for_calls(std::string_view name, std::size_t count, std::chrono::milliseconds limit = kWaitLimit);

    // ---- The clock ---------------------------------------------------------------------------------------

    // The wall time pages loaded from now on start at; none: the real time at their load.
    void set_clock_start(std::optional<std::chrono::system_clock::time_point> start);
    // Moves the page's clock on, running every timer that falls due, in order.
    Status advance_clock(std::chrono::milliseconds by, std::string_view label = "main");

    // ---- Dialogs and downloads ---------------------------------------------------------------------------

    // The answer to every confirmation after the queued ones (initially "no").
    void answer_confirmations(bool yes) { standing_confirmation_ = yes; }
    void answer_next_confirmation(bool yes) { queued_confirmations_.push_back(yes); }
    const std::vector<ScriptDialog> &dialogs() const { return dialogs_; }

    // Downloads are saved in `folder` under the name the page suggests; none: where the shell saves them.
    void capture_downloads(std::optional<std::filesystem::path> folder) { download_folder_ = std::move(folder); }
    const std::vector<Download> &downloads() const { return downloads_; }

    // ---- Events and pictures -----------------------------------------------------------------------------

    // Sends a named event to the window's page through the shell.
    void emit(std::string_view label, std::string_view event, const nlohmann::json &payload);
    // Writes the visible part of the window's page as a PNG file.
    Status snapshot(const std::filesystem::path &png, std::string_view label = "main");

    // WebKit signal handlers (page_harness.cpp).
    struct Signals;

private:
    PageHarness() = default;
    std::string clock_script() const;
    Status install_clock(std::string_view label);

    shell::testing::TestShell *shell_ = nullptr;
    config::Configuration configuration_;
    ScriptedNative native_;
    std::optional<std::chrono::system_clock::time_point> clock_start_;
    std::map<std::string, WebKitUserScript *, std::less<>> clock_scripts_;
    bool standing_confirmation_ = false;
    std::deque<bool> queued_confirmations_;
    std::vector<ScriptDialog> dialogs_;
    std::optional<std::filesystem::path> download_folder_;
    std::vector<Download> downloads_;
    std::string language_;
    bool context_instrumented_ = false;
};

}  // namespace quorix::pages::testing
