/*
 * Builds one window around a web view and translates GTK and WebKit signals into WindowHost calls.
 * A navigation passes decide_policy first, then load_changed, which keeps the committed address
 * that commands are stamped with and that deliver checks. Signal handlers hold a plain pointer to
 * the ShellWindow, so they must be disconnected before it is freed. A window can end from either
 * side: GTK destroys it and the host is told, or destroy() takes it down silently.
 */
#include "gtk_shell/shell_window.h"

#include "gtk_shell/bridge.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace quorix::shell {

namespace {

// The reply object of one script message with the context to build its value in, kept alive until the
// command answers.
struct PendingReply {
    // Takes its own references because script_message returns before a command may have answered,
    // and WebKit's are only lent for the call.
    PendingReply(JSCValue *value, WebKitScriptMessageReply *reply)
        : context(GObjectPtr<JSCContext>::share(jsc_value_get_context(value))),
          reply(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply &) = delete;
    PendingReply &operator=(const PendingReply &) = delete;

    // Success and failure alike go back as one string made by bridge::reply_text; the script side
    // has to unpack it.
    void answer(const CommandResult &result) {
        std::string text = bridge::reply_text(result);
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    }

    GObjectPtr<JSCContext> context;
    WebKitScriptMessageReply *reply;
};

// The two scripts run in different worlds: the bridge in the named world, where the message
// handler is registered, and the page script in the page's own. Both are limited to the top frame
// and the allowed pages, and run before the document's own scripts. The manager keeps its own
// references, hence the unrefs.
void add_bridge_scripts(WebKitUserContentManager *content, const std::string &page_script) {
    const char *allowed[] = {bridge::kAllowedPages, nullptr};
    WebKitUserScript *bridge = webkit_user_script_new_for_world(
        bridge::bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::kWorldName, allowed, nullptr);
    WebKitUserScript *page = webkit_user_script_new(page_script.c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(bridge);
    webkit_user_script_unref(page);
}

// Raising a window needs a fresh timestamp: a window manager that prevents focus stealing refuses an
// activation older than the user's last input in another window.
guint32 now_for(GtkWidget *window) {
    GdkWindow *gdk_window = gtk_widget_get_window(window);
    // Only X11 can be asked for the server's time. A window not yet realized has no GdkWindow and
    // gets GDK_CURRENT_TIME, as do other display backends.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

}  // namespace

struct WindowSignals {
    // Returning TRUE tells WebKit the reply is handled here, possibly later through the referenced
    // reply object.
    static gboolean script_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                                   ShellWindow *self) {
        std::string sender = self->committed_url_;  // captured now, before anything else can change it
        // A message that is not a string is parsed as empty text instead of being converted.
        char *text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        Result<bridge::CallMessage> message = bridge::parse_call(text ? text : "");
        g_free(text);
        // Shared ownership lets the reply callback be copied although PendingReply cannot be; the
        // last copy to go releases WebKit's reply.
        auto pending = std::make_shared<PendingReply>(value, reply);
        Reply answer([pending](CommandResult result) { pending->answer(result); });
        if (!message) {
            // A call that does not parse is answered with the parse error and does not reach the
            // host.
            answer(fail(message.error()));
            return TRUE;
        }
        self->host_.command(*self,
                            CommandCall{std::move(message->name), std::move(message->args), self->label(), sender},
                            std::move(answer));
        return TRUE;
    }

    // TRUE means the decision was settled here. Response decisions return FALSE and get WebKit's
    // default handling; they must leave before the cast below, as they are not navigation
    // decisions.
    static gboolean decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                  ShellWindow *self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction *action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        NavigationDecision verdict = self->host_.navigation({self->label(), uri ? uri : "", new_window});
        if (verdict.allow && !new_window) {
            // For a navigation the page starts, the view reports the new address only at the commit: the
            // load's start is reported with the address decided here.
            self->requested_url_ = uri ? uri : "";
            // The application's own pages may start media without a user gesture (the recorder plays a
            // recording back when asked); every other page keeps WebKit's default. WebKit applies website
            // policies to top-level navigations only.
            if (uri && is_own_page_url(uri)) {
                // Policies belong to this one navigation, so a later move to a foreign page does
                // not inherit the autoplay permission.
                WebKitWebsitePolicies *policies =
                    webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
                webkit_policy_decision_use_with_policies(decision, policies);
                g_object_unref(policies);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        // Reached by refused navigations and by all new-window requests, even allowed ones:
        // allowing one only means that the host has dealt with it, and this view stays where it
        // is.
        webkit_policy_decision_ignore(decision);
        // The replacement is handed over by label, so the host can look the window up again when
        // it gets to it.
        if (!verdict.allow && verdict.navigate_instead) self->host_.navigate_later(self->label(), *verdict.navigate_instead);
        return TRUE;
    }

    // window.open: no new view, ever.
    static GtkWidget *create(WebKitWebView *, WebKitNavigationAction *, ShellWindow *) { return nullptr; }

    static void load_changed(WebKitWebView *view, WebKitLoadEvent event, ShellWindow *self) {
        switch (event) {
        case WEBKIT_LOAD_STARTED: {
            // Taking the address also clears it, so a stale one cannot be reported for a later
            // load. With none stored, the view's own address is used.
            std::string requested = std::exchange(self->requested_url_, std::string());
            if (requested.empty()) {
                const char *uri = webkit_web_view_get_uri(view);
                requested = uri ? uri : "";
            }
            self->host_.page_load({self->label(), PageLoadEvent::started, requested});
            break;
        }
        case WEBKIT_LOAD_COMMITTED: {
            // At the commit the view's address is the committed document's.
            const char *uri = webkit_web_view_get_uri(view);
            // Stored before the finished event, which reports this address and not the requested
            // one.
            self->committed_url_ = uri ? uri : "";
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            self->host_.page_load({self->label(), PageLoadEvent::finished, self->committed_url_});
            break;
        case WEBKIT_LOAD_REDIRECTED: break;
        }
    }

    // The address changes without a load in flight only when the committed document changes it in place. While
    // a load is in flight the reported address may be that load's requested one: it is not taken.
    static void uri_changed(WebKitWebView *view, GParamSpec *, ShellWindow *self) {
        if (webkit_web_view_is_loading(view)) return;
        const char *uri = webkit_web_view_get_uri(view);
        self->committed_url_ = uri ? uri : "";
    }

    // TRUE stops GTK and keeps the window open; FALSE lets GTK destroy it, which leads to the
    // destroy handler below.
    static gboolean delete_event(GtkWidget *, GdkEvent *, ShellWindow *self) { return self->host_.close_vetoed(*self); }

    // The pointers are cleared first so that the ShellWindow destructor, if the host runs it from
    // here, finds nothing left to destroy. Nothing may touch self after the host call.
    static void destroy(GtkWidget *, ShellWindow *self) {
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->host_.destroyed(*self);  // may delete self
    }
};

// The handlers can keep the raw pointer because moving the returned unique_ptr does not move the
// object. The host must outlive the window, which stores it by reference.
std::unique_ptr<ShellWindow> ShellWindow::create(WindowHost &host, WebKitWebContext *context,
                                                 const WindowSettings &settings, const MenuBarModel &menu,
                                                 const std::string &page_script) {
    std::unique_ptr<ShellWindow> self(new ShellWindow(host, settings));
    self->content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Without the script interface neither the message handler nor the scripts exist, and deliver
    // does nothing.
    if (settings.script_interface) {
        webkit_user_content_manager_register_script_message_handler_with_reply(self->content_.get(),
                                                                               bridge::kHandlerName,
                                                                               bridge::kWorldName);
        // The detail after "::" limits the signal to messages for this handler name.
        std::string signal = std::string("script-message-with-reply-received::") + bridge::kHandlerName;
        g_signal_connect(self->content_.get(), signal.c_str(), G_CALLBACK(WindowSignals::script_message), self.get());
        add_bridge_scripts(self->content_.get(), page_script);
    }

    WebKitSettings *web_settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    // The user content manager is passed at construction because WebKit does not let it be
    // replaced later. The view takes its own references to it and to the settings.
    self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               self->content_.get(), "settings", web_settings, nullptr));
    g_object_unref(web_settings);
    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), self.get());
    g_signal_connect(self->view_, "create", G_CALLBACK(WindowSignals::create), self.get());
    g_signal_connect(self->view_, "load-changed", G_CALLBACK(WindowSignals::load_changed), self.get());
    g_signal_connect(self->view_, "notify::uri", G_CALLBACK(WindowSignals::uri_changed), self.get());

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->window_ = window;
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    GtkAccelGroup *accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
    ShellWindow *raw = self.get();
    GtkWidget *bar = build_menu_bar(
        menu, accelerators, [raw](const std::string &id) { raw->host_.menu_activated(id); }, [raw] { raw->host_.quit(); });
    // The window holds its own reference to the group, so the accelerators live on.
    g_object_unref(accelerators);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(self->view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    // The sizes are the page's: the menu bar comes on top of them (measured once shown: a hidden widget
    // asks for no room).
    gtk_widget_show_all(box);
    int bar_height = 0;
    gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
    if (settings.resizable) {
        // -1 leaves that dimension to GTK. The minimum is set on the view, not the window, so the
        // bar's height is not taken out of it.
        gtk_widget_set_size_request(GTK_WIDGET(self->view_), settings.min_width > 0 ? settings.min_width : -1,
                                    settings.min_height > 0 ? settings.min_height : -1);
    } else {
        // GTK sizes a window that cannot be resized by its content's request, not by the default
        // size, so the view has to ask for the full size.
        gtk_widget_set_size_request(GTK_WIDGET(self->view_), settings.width, settings.height);
    }
    // With a height of 600 and a bar 28 high, the window opens at 628 and the page keeps its 600.
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height + bar_height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
    if (settings.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), settings.focused);

    g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::delete_event), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(WindowSignals::destroy), self.get());

    if (settings.visible) {
        gtk_widget_show(window);
        if (settings.focused) self->focus();
    }
    // Loading comes last, with all handlers connected, so the first page also passes decide_policy
    // and its start is reported. A hidden window loads its page too.
    webkit_web_view_load_uri(self->view_, page_url(settings.page).c_str());
    return self;
}

// The content manager is reference-counted and may outlive this object, so its handler is cut
// here; destroy() deals only with the window and the view.
ShellWindow::~ShellWindow() {
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    destroy();
}

GtkWindow *ShellWindow::window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

void ShellWindow::show() {
    if (!window_) return;
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
}

// Raising the window is not enough for typing: the view is given the keyboard focus explicitly.
void ShellWindow::focus() {
    if (!window_) return;
    gtk_window_present_with_time(GTK_WINDOW(window_), now_for(window_));
    if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Goes through "delete-event", and so through the host's veto, unlike destroy().
void ShellWindow::request_close() {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
}

// Disconnecting first keeps the "destroy" handler from running, so the host gets no destroyed()
// call from this path. Clearing the members before GTK tears the widgets down makes a repeated
// call return at once.
void ShellWindow::destroy() {
    if (!window_) return;
    GtkWidget *window = window_;
    g_signal_handlers_disconnect_by_data(window, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(window);
}

void ShellWindow::navigate(const std::string &url) {
    if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

// Dropped without notice when a condition fails; nothing is queued for a later page. During a load
// the committed address still names the previous document, so that one decides. No callback is
// passed, so the script's result and errors are not seen here.
void ShellWindow::deliver(const std::string &script) {
    if (!view_ || !settings_.script_interface || !is_own_page_url(committed_url_)) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), bridge::kWorldName,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quorix::shell
