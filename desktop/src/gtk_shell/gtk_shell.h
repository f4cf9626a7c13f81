// The webview shell on GTK 3 and WebKitGTK 4.1 (see shell/shell.h for what it offers).
//
// One GtkApplication per process, registered on the D-Bus session bus under the application id, which
// makes the first start the primary instance. A later start hands its arguments and working directory to
// the primary (whose single-instance callback gets them) and ends with status 0. Without a session bus
// GtkApplication would silently make every start primary, so building the shell fails instead.
//
// The primary instance's threads: the GTK loop on the main thread (the one that built the shell), the shared
// asynchronous runtime's workers and blocking pool for tasks; `run_on_main` hops back. Exit requests come
// from the menu's Quit (Ctrl+Q), SIGTERM, SIGINT and SIGHUP, the last window closing, and `exit`; each may
// be vetoed by the exit handler.
#pragma once

#include "shell/shell.h"

#include <memory>
#include <optional>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quorix::shell {

class GtkShell final : public AppHandle {
public:
    // Opens the display, registers the application and, in the primary instance, prepares WebKit. The errors
    // are sentences for the caller to report.
    static Result<std::unique_ptr<GtkShell>> build(ShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell &) = delete;
    GtkShell &operator=(const GtkShell &) = delete;

    bool is_primary() const;

    // The whole run. Primary: creates the configured windows, runs the setup step and then the loop until an
    // exit goes through, and answers its code; a failed setup is written to standard error and answers 1.
    // Second start: hands over to the primary and answers its status (0).
    int run(int argc, char **argv);

    // For tests that turn the loop themselves: what `run` does before its loop (primary only).
    Status start();
    // The code of the exit that went through, if one did.
    std::optional<int> exit_code() const;

    // The window's GTK window and webview (tests, diagnostics); nullptr for an unknown label.
    GtkWindow *gtk_window(std::string_view label) const;
    WebKitWebView *web_view(std::string_view label) const;

    // AppHandle
    Status create_window(const WindowSettings &settings) override;
    bool has_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    Status show_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status close_window(std::string_view label) override;
    Status navigate(std::string_view label, std::string_view url) override;
    Result<std::string> page_address(std::string_view label) const override;
    Status set_close_handler(std::string_view label, CloseHandler handler) override;
    void exit(int code) override;
    CookieStore &cookies() override;

    // EventSink: any thread, never waits.
    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json &payload) override;
    void emit_all(std::string_view event, const nlohmann::json &payload) override;

private:
    GtkShell();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorix::shell
