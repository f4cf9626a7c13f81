// One labelled window: a GtkWindow holding the menu bar and one WebKitWebView with its own user content
// manager (and so its own script interface and message handler).
//
// The window tracks the committed address of its top document: set when a load commits and when the
// document changes its address in place (history.pushState, a fragment), and never from a load that has
// only started. `webkit_web_view_get_uri` alone would report a load's requested address as soon as the load
// starts, while the previous document can still run and call. A command carries the committed address as
// it was when the call arrived; an event is delivered only while it is on the own origin.
#pragma once

#include "gtk_shell/gobject_ptr.h"
#include "gtk_shell/menu_bar.h"
#include "shell/shell.h"

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quorix::shell {

class ShellWindow;

// What a window reports to the shell; all on the main thread.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void command(ShellWindow &window, CommandCall call, Reply reply) = 0;
    virtual NavigationDecision navigation(const NavigationRequest &request) = 0;
    virtual void navigate_later(const std::string &label, const std::string &url) = 0;
    virtual void page_load(const PageLoad &load) = 0;
    virtual bool close_vetoed(ShellWindow &window) = 0;
    virtual void destroyed(ShellWindow &window) = 0;
    virtual void menu_activated(const std::string &id) = 0;
    virtual void quit() = 0;
};

class ShellWindow {
public:
    static std::unique_ptr<ShellWindow> create(WindowHost &host, WebKitWebContext *context,
                                               const WindowSettings &settings, const MenuBarModel &menu,
                                               const std::string &page_script);
    ~ShellWindow();
    ShellWindow(const ShellWindow &) = delete;
    ShellWindow &operator=(const ShellWindow &) = delete;

    const std::string &label() const { return settings_.label; }
    const std::string &committed_url() const { return committed_url_; }
    GtkWindow *window() const;
    WebKitWebView *view() const { return view_; }

    void show();
    void focus();
    void request_close();  // as if the user closed it: the close request may be vetoed
    void destroy();        // without a close request
    void navigate(const std::string &url);
    // Runs a delivery script in the bridge's world, when the top document is on the own origin.
    void deliver(const std::string &script);

    CloseHandler close_handler;

private:
    ShellWindow(WindowHost &host, const WindowSettings &settings) : host_(host), settings_(settings) {}

    friend struct WindowSignals;  // the GTK and WebKit signal handlers (shell_window.cpp)

    WindowHost &host_;
    WindowSettings settings_;
    GtkWidget *window_ = nullptr;  // owned by GTK until destroyed
    WebKitWebView *view_ = nullptr;
    GObjectPtr<WebKitUserContentManager> content_;
    std::string committed_url_;
    std::string requested_url_;  // of the last navigation the hook allowed, for the next load's start
};

}  // namespace quorix::shell
