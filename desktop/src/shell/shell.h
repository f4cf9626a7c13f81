// The webview shell as the rest of the desktop sees it: labelled windows showing pages of the application's
// own origin, page-to-native commands, named events to pages, navigation and page-load hooks, the cookie
// store, a menu bar with accelerators, close and exit interception, single-instance start and the state the
// application registers with it.
//
// Threads. The shell's loop runs on the main thread, and every callback below is called there, one at a
// time. The window calls of AppHandle are made on the main thread too (they fail elsewhere); other threads
// reach them with `run_on_main`. Events, replies and the cookie store may be used from any thread.
//
// Own origin only. A window's pages get the script interface (`window.quorix.invoke` and `listen`) only
// while its top document is on the own origin; commands carry the address of the top document that sent
// them, captured when the call arrives; events are delivered only to own-origin top documents, checked at
// delivery. An event sent before a page listens is lost: pages subscribe first, then read state.
//
// The GTK/WebKit implementation is gtk_shell/gtk_shell.h.
#pragma once

#include "base/result.h"
#include "events/event_sink.h"
#include "shell/cookies.h"
#include "shell/origin.h"
#include "shell/reply.h"
#include "shell/state_registry.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::shell {

// ---- Windows -------------------------------------------------------------------------------------------

struct WindowSettings {
    std::string label;
    std::string page = "index.html";  // path on the own origin, query allowed ("recorder.html?profile=a")
    std::string title;
    int width = 800;  // inner size: the page's area, in logical pixels
    int height = 600;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    bool centered = true;
    bool resizable = true;
    bool visible = true;
    bool focused = true;
    bool script_interface = true;  // whether own-origin pages get window.quorix
};

// ---- Pages of the own origin ---------------------------------------------------------------------------

struct Page {
    std::string body;
    std::string content_type;             // "text/html", "text/javascript"...
    std::string content_security_policy;  // sent as the Content-Security-Policy header when not empty
};

// Answers the page for a request path as the address spells it ("/index.html"; no query, percent-escapes
// kept); none: not found. Called on the main thread.
using PageResolver = std::function<std::optional<Page>(std::string_view path)>;

using PageTable = std::map<std::string, Page, std::less<>>;

// A resolver that answers exactly the table's keys.
PageResolver serve_table(PageTable table);

// ---- Commands ------------------------------------------------------------------------------------------

struct CommandCall {
    std::string name;
    nlohmann::json args;        // what the page passed (an object unless the page passed something else)
    std::string window_label;   // the calling window
    std::string sender_url;     // the committed address of its top document when the call arrived
};

// The unknown-command error the page receives when the handler does not take a name.
std::string unknown_command_error(std::string_view name);

class AppHandle;

// Returns false when it does not take the name (the page then gets the unknown-command error); otherwise it
// answers through `reply`, at once or later from any thread (see `answer_with`).
using CommandHandler = std::function<bool(AppHandle &app, const CommandCall &call, Reply reply)>;

// ---- Hooks ---------------------------------------------------------------------------------------------

struct NavigationRequest {
    std::string window_label;
    std::string url;
    bool new_window = false;  // a link or form aimed at a new window; the shell never opens one
};

struct NavigationDecision {
    bool allow = true;
    std::optional<std::string> navigate_instead;  // with a refusal: load this address in the same window

    static NavigationDecision allowed() { return {}; }
    static NavigationDecision refused() { return {false, std::nullopt}; }
    static NavigationDecision redirect(std::string url) { return {false, std::move(url)}; }
};

// Asked before a webview navigates, for its top document and its frames. Must not block.
using NavigationHook = std::function<NavigationDecision(AppHandle &app, const NavigationRequest &request)>;

enum class PageLoadEvent { started, finished };

struct PageLoad {
    std::string window_label;
    PageLoadEvent event;
    std::string url;  // started: the address the load was started for; finished: the committed address
};

using PageLoadHook = std::function<void(AppHandle &app, const PageLoad &load)>;

// ---- Menu ----------------------------------------------------------------------------------------------

struct MenuItem {
    std::string id;
    std::string title;
    std::string accelerator;  // "CmdOrCtrl+Shift+R"; empty: none
    bool enabled = true;
};

struct Submenu {
    std::string id;
    std::string title;
    std::vector<MenuItem> items;
    bool enabled = true;
};

// Called with the id of an activated item of the caller's submenus.
using MenuHandler = std::function<void(AppHandle &app, std::string_view id)>;

// ---- Close and exit requests ---------------------------------------------------------------------------

class CloseRequest {
public:
    explicit CloseRequest(std::string label) : label_(std::move(label)) {}
    const std::string &window_label() const { return label_; }
    void prevent() { prevented_ = true; }
    bool prevented() const { return prevented_; }

private:
    std::string label_;
    bool prevented_ = false;
};

class ExitRequest {
public:
    explicit ExitRequest(std::optional<int> code) : code_(code) {}
    // The code asked for by AppHandle::exit; none for the menu's Quit, a signal or the last window closing.
    std::optional<int> code() const { return code_; }
    void prevent() { prevented_ = true; }
    bool prevented() const { return prevented_; }

private:
    std::optional<int> code_;
    bool prevented_ = false;
};

using CloseHandler = std::function<void(AppHandle &app, CloseRequest &request)>;
using ExitHandler = std::function<void(AppHandle &app, ExitRequest &request)>;

// ---- The application -----------------------------------------------------------------------------------

struct IconImage {
    std::span<const unsigned char> rgba;  // width * height * 4 bytes, top row first
    int width = 0;
    int height = 0;
};

class AppHandle : public events::EventSink {
public:
    // Main thread only. Window errors name the label ("no window labelled ...").
    virtual Status create_window(const WindowSettings &settings) = 0;  // a taken label is refused
    virtual bool has_window(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;  // raises it and gives it the input focus
    virtual Status close_window(std::string_view label) = 0;  // a close request: its handler may veto
    virtual Status navigate(std::string_view label, std::string_view url) = 0;
    // The committed address of the window's top document (empty before the first commit).
    virtual Result<std::string> page_address(std::string_view label) const = 0;
    // Called on every close request of that window (the user's or close_window); replaces an earlier one.
    virtual Status set_close_handler(std::string_view label, CloseHandler handler) = 0;
    // Raises an exit request with this code; unless it is vetoed the windows close and the loop ends.
    virtual void exit(int code) = 0;

    // Any thread.
    virtual CookieStore &cookies() = 0;

    // The managed state (state_registry.h). Any thread.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return states_.manage(std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return states_.state<T>();
    }

private:
    StateRegistry states_;
};

using SecondInstanceHandler =
    std::function<void(AppHandle &app, const std::vector<std::string> &args, const std::string &working_dir)>;
using SetupStep = std::function<Status(AppHandle &app)>;

struct ShellOptions {
    std::string application_id = "ai.quorix.desktop";
    std::string product_name = "Quorix";  // the application menu's title
    std::vector<WindowSettings> windows;  // created when the loop starts, before the setup step
    PageResolver pages;                   // none: every page is not found
    CommandHandler commands;
    NavigationHook on_navigation;
    PageLoadHook on_page_load;
    std::vector<Submenu> menus;  // after the application menu, in order
    MenuHandler on_menu;
    SecondInstanceHandler on_second_instance;
    ExitHandler on_exit_request;
    SetupStep setup;  // runs once the configured windows exist; its error ends the start
    // Where pages read local files (the loopback media server): window.quorix.assetUrl(path) answers this
    // base followed by the path percent-encoded as one component. Empty: assetUrl throws.
    std::string asset_base_url;
    // The icon of every window, as raw 8-bit RGBA rows; the bytes must outlive the shell. None: GTK's. On
    // X11 windows carry it scaled to 256 pixels and below (a window property's limit).
    std::optional<IconImage> default_window_icon;
};

}  // namespace quorix::shell
