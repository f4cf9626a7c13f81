/*
 * Runs the GTK application: a primary instance owns the web context, the cookie store and the
 * windows, and links them to the callbacks in the options. `build` registers the application on
 * the session bus; the command-line signal then starts the primary or hands it the arguments of a
 * later start. `Impl` holds the state and is also the host that the windows report to. Window
 * operations are refused off the main thread, while events and exits are posted to it. An exit
 * first asks the exit callback, then marks the shell as exiting, and destroys the windows in a
 * later main-loop turn.
 */
#include "gtk_shell/gtk_shell.h"

#include "gtk_shell/bridge.h"
#include "gtk_shell/downloads.h"
#include "gtk_shell/gobject_ptr.h"
#include "gtk_shell/menu_bar.h"
#include "gtk_shell/page_scheme.h"
#include "gtk_shell/shell_window.h"
#include "gtk_shell/webkit_cookie_store.h"
#include "shell/main_thread.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <map>

namespace quorix::shell {

namespace {

constexpr const char *kOffMainThread = "window calls are made on the main thread";

std::string no_window(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

void wake_main_loop() {
    // GLib allows this call from any thread; the callback runs once in the main loop. The default
    // priority, higher than that of GTK's redraws, keeps posted work from waiting behind them.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            MainThread::drain();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

// X11 windows carry their icons in one property that GDK keeps under 262,144 values, and GDK drops the
// whole list at the first icon that does not fit: a 512 x 512 image alone is just too large. The window
// therefore gets the image at 256 pixels and below, largest first.
void set_default_icon(const IconImage &icon) {
    // The pixbuf below reads the pixels in place, without a length of its own, so the buffer must
    // hold exactly four bytes per pixel: 16 bytes for a 2 x 2 image.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        return;
    }
    GdkPixbuf *source = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    GList *icons = nullptr;
    for (int size : {256, 128, 64, 48, 32, 16}) {
        // Images are only scaled down: one of 100 x 100 yields 64, 48, 32 and 16.
        if (size > icon.width || size > icon.height) continue;
        icons = g_list_append(icons, gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER));
    }
    // Reached when a side is under 16 pixels. The extra reference is the one the list gives up
    // when it is freed.
    if (icons == nullptr) icons = g_list_append(icons, g_object_ref(source));
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
    g_object_unref(source);
}

}  // namespace

// The shell's state, and its answers to what the windows report. It lives on the heap at a fixed
// address, which signal handlers, posted tasks and the page scheme keep as a plain pointer.
struct GtkShell::Impl final : WindowHost {
    Impl(GtkShell &shell, ShellOptions options, MenuBarModel menu)
        : shell(shell), options(std::move(options)), menu(std::move(menu)) {}

    ~Impl() override {
        MainThread::unbind();
        // The signal sources carry `this`, and the windows were created with the context, so both
        // go before the context and the application.
        for (guint source : signal_sources) g_source_remove(source);
        windows.clear();
        cookies.reset();
        context.reset();
        if (app) g_object_unref(app);
    }

    GtkShell &shell;
    ShellOptions options;
    MenuBarModel menu;
    // Must stay declared below `options`: members are initialized in declaration order, and this
    // one reads the asset address from there.
    std::string page_script = bridge::page_script(options.asset_base_url);
    GtkApplication *app = nullptr;
    bool primary = false;
    bool started = false;
    bool running = false;  // inside g_application_run
    // Never cleared once set. It blocks new windows, further exit requests and close vetoes.
    bool exiting = false;
    // Empty until an exit is accepted or the start fails.
    std::optional<int> exit_code;
    GObjectPtr<WebKitWebContext> context;
    std::unique_ptr<WebKitCookieStore> cookies;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
    std::vector<guint> signal_sources;

    ShellWindow *find(std::string_view label) const {
        auto found = windows.find(label);
        return found == windows.end() ? nullptr : found->second.get();
    }

    Status start_primary() {
        if (!primary) return fail("this start is not the primary instance");
        if (started) return fail("the shell has already started");
        // Set before the work begins, so a start that failed halfway cannot be run again over what
        // it left.
        started = true;
        g_application_hold(G_APPLICATION(app));  // the app ends by an exit, not when its windows are gone
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            // GLib delivers these from the main loop, not inside the signal handler, so ordinary
            // code may run. The source stays installed because the exit callback may refuse, and a
            // later signal must be able to ask again.
            signal_sources.push_back(g_unix_signal_add(
                signal,
                [](gpointer data) -> gboolean {
                    static_cast<Impl *>(data)->raise_exit(std::nullopt);
                    return G_SOURCE_CONTINUE;
                },
                this));
        }
        // The windows exist before setup runs, so setup can address them by label. The first
        // failure ends the start.
        for (const WindowSettings &settings : options.windows) {
            Status created = shell.create_window(settings);
            if (!created) return created;
        }
        if (options.setup) return options.setup(shell);
        return {};
    }

    // Asks the exit callback, then commits. A request without a code, as from a signal or the last
    // window closing, ends with 0. A refused request leaves no trace, so it can be made again.
    void raise_exit(std::optional<int> code) {
        if (exiting) return;
        ExitRequest request(code);
        if (options.on_exit_request) options.on_exit_request(shell, request);
        // The handler may have let a nested exit through already.
        if (request.prevented() || exiting) return;
        exiting = true;
        exit_code = code.value_or(0);
        // Windows go outside any signal of theirs that may be running now.
        MainThread::post([this] {
            windows.clear();
            // When the shell was started by `start` without `run`, there is no application loop to
            // quit here, and `exit_code` is what shows that the exit went through.
            if (running) g_application_quit(G_APPLICATION(app));
        });
    }

    // Runs in the primary instance both for its own command line and for those of later starts.
    // The return value becomes the exit status of the process that sent the line.
    static int command_line(GApplication *, GApplicationCommandLine *line, Impl *self) {
        if (g_application_command_line_get_is_remote(line)) {
            int argc = 0;
            char **argv = g_application_command_line_get_arguments(line, &argc);
            std::vector<std::string> args(argv, argv + argc);
            g_strfreev(argv);
            const char *cwd = g_application_command_line_get_cwd(line);
            if (self->options.on_second_instance) self->options.on_second_instance(self->shell, args, cwd ? cwd : "");
            return 0;
        }
        Status started = self->start_primary();
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            // A failed start does not consult the exit callback. The flag is set before the
            // windows are cleared so that their going cannot raise an exit request.
            self->exiting = true;
            self->exit_code = 1;
            self->windows.clear();
            g_application_quit(G_APPLICATION(self->app));
            return 1;
        }
        return 0;
    }

    // WindowHost
    void command(ShellWindow &, CommandCall call, Reply reply) override {
        // A callback that returns false must have left the call and the reply unused, since both
        // are used again below.
        bool taken = options.commands && options.commands(shell, call, reply);
        if (!taken) reply(fail(unknown_command_error(call.name)));
    }
    NavigationDecision navigation(const NavigationRequest &request) override {
        return options.on_navigation ? options.on_navigation(shell, request) : NavigationDecision::allowed();
    }
    void navigate_later(const std::string &label, const std::string &url) override {
        // The window is looked up again by label when the task runs, as it may have been destroyed
        // by then.
        MainThread::post([this, label, url] {
            if (ShellWindow *window = find(label)) window->navigate(url);
        });
    }
    void page_load(const PageLoad &load) override {
        if (options.on_page_load) options.on_page_load(shell, load);
    }
    bool close_vetoed(ShellWindow &window) override {
        // Once an exit is accepted, a window can no longer hold it up.
        if (exiting || !window.close_handler) return false;
        CloseRequest request(window.label());
        CloseHandler handler = window.close_handler;  // the handler may replace itself
        handler(shell, request);
        return request.prevented();
    }
    void destroyed(ShellWindow &window) override {
        auto found = windows.find(window.label());
        // The label alone is not enough: the entry may already be gone or belong to another
        // window, which must not be erased.
        if (found == windows.end() || found->second.get() != &window) return;
        // This destroys `window`; nothing may touch it afterwards.
        windows.erase(found);
        // Closing the last window only requests an exit. If the callback refuses, the application
        // hold keeps the process running without windows.
        if (windows.empty() && !exiting) raise_exit(std::nullopt);
    }
    void menu_activated(const std::string &id) override {
        if (options.on_menu) options.on_menu(shell, id);
    }
    void quit() override { raise_exit(std::nullopt); }
};

GtkShell::GtkShell() = default;
GtkShell::~GtkShell() = default;

// The checks that need no display or bus come first. On an error the partly built shell is
// destroyed on return, which is why `Impl` must tolerate empty members.
Result<std::unique_ptr<GtkShell>> GtkShell::build(ShellOptions options) {
    if (!g_application_id_is_valid(options.application_id.c_str()))
        return fail("invalid application id \"" + options.application_id + "\"");
    Result<MenuBarModel> menu = menu_bar_model(options.product_name, options.menus);
    if (!menu) return fail("menu: " + menu.error());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

    std::unique_ptr<GtkShell> shell(new GtkShell);
    shell->impl_ = std::make_unique<Impl>(*shell, std::move(options), std::move(menu).value());
    Impl &impl = *shell->impl_;
    // This flag makes GApplication send a later start's arguments to the primary, where they
    // arrive at `command_line`.
    impl.app = gtk_application_new(impl.options.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(impl.app, "command-line", G_CALLBACK(Impl::command_line), &impl);

    GError *error = nullptr;
    if (!g_application_register(G_APPLICATION(impl.app), nullptr, &error)) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("could not register " + impl.options.application_id + ": " + text);
    }
    // Without a bus, registration still succeeds but every start would consider itself primary.
    if (!g_application_get_dbus_connection(G_APPLICATION(impl.app)))
        return fail("no D-Bus session bus: a second start could not find this one");
    // Meaningful only after registration, which settles who owns the application id.
    impl.primary = !g_application_get_is_remote(G_APPLICATION(impl.app));
    if (impl.primary) {
        MainThread::bind(wake_main_loop);
        if (impl.options.default_window_icon) set_default_icon(*impl.options.default_window_icon);
        impl.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
        register_page_scheme(impl.context.get(), &impl.options.pages);
        attach_downloads(impl.context.get());
        WebKitWebsiteDataManager *data = webkit_web_context_get_website_data_manager(impl.context.get());
        impl.cookies = std::make_unique<WebKitCookieStore>(webkit_website_data_manager_get_cookie_manager(data));
    } else {
        // A later start only forwards its arguments and needs no web context, but `cookies`
        // dereferences this pointer, so a store without a manager stands in.
        impl.cookies = std::make_unique<WebKitCookieStore>(nullptr);
    }
    return shell;
}

bool GtkShell::is_primary() const { return impl_->primary; }

int GtkShell::run(int argc, char **argv) {
    impl_->running = true;
    int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
    impl_->running = false;
    if (!impl_->primary) return status;
    // The code of an accepted exit wins over GApplication's status: after `exit(3)` the result is
    // 3, even though the command line itself returned 0.
    return impl_->exit_code.value_or(status);
}

Status GtkShell::start() { return impl_->start_primary(); }

std::optional<int> GtkShell::exit_code() const { return impl_->exit_code; }

GtkWindow *GtkShell::gtk_window(std::string_view label) const {
    ShellWindow *window = impl_->find(label);
    return window ? window->window() : nullptr;
}

WebKitWebView *GtkShell::web_view(std::string_view label) const {
    ShellWindow *window = impl_->find(label);
    return window ? window->view() : nullptr;
}

Status GtkShell::create_window(const WindowSettings &settings) {
    if (!MainThread::is_current()) return fail(kOffMainThread);
    if (settings.label.empty()) return fail("a window needs a label");
    if (impl_->exiting) return fail("the application is exiting");
    if (impl_->find(settings.label)) return fail("a window labelled \"" + settings.label + "\" already exists");
    // The windows share one context, and with it the page scheme, the cookies and the download
    // handling.
    impl_->windows.emplace(settings.label,
                           ShellWindow::create(*impl_, impl_->context.get(), settings, impl_->menu, impl_->page_script));
    return {};
}

bool GtkShell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

std::vector<std::string> GtkShell::window_labels() const {
    std::vector<std::string> labels;
    for (const auto &entry : impl_->windows) labels.push_back(entry.first);
    return labels;
}

namespace {
// Does the thread check and the lookup for the calls below. Success means that the window was
// found and the action ran, not that the action had its effect: a close may be vetoed. The
// iterator is not used after the action, which may lead to the window's entry being erased.
template <class F>
Status with_window(const std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> &windows,
                   std::string_view label, F action) {
    if (!MainThread::is_current()) return fail(kOffMainThread);
    auto found = windows.find(label);
    if (found == windows.end()) return fail(no_window(label));
    action(*found->second);
    return {};
}
}  // namespace

Status GtkShell::show_window(std::string_view label) {
    return with_window(impl_->windows, label, [](ShellWindow &window) { window.show(); });
}

Status GtkShell::focus_window(std::string_view label) {
    return with_window(impl_->windows, label, [](ShellWindow &window) { window.focus(); });
}

Status GtkShell::close_window(std::string_view label) {
    return with_window(impl_->windows, label, [](ShellWindow &window) { window.request_close(); });
}

Status GtkShell::navigate(std::string_view label, std::string_view url) {
    return with_window(impl_->windows, label, [&](ShellWindow &window) { window.navigate(std::string(url)); });
}

Status GtkShell::set_close_handler(std::string_view label, CloseHandler handler) {
    // Replaces any earlier handler; an empty one lets the window close without being asked.
    return with_window(impl_->windows, label,
                       [&](ShellWindow &window) { window.close_handler = std::move(handler); });
}

Result<std::string> GtkShell::page_address(std::string_view label) const {
    if (!MainThread::is_current()) return fail(kOffMainThread);
    ShellWindow *window = impl_->find(label);
    if (!window) return fail(no_window(label));
    return window->committed_url();
}

// On the main thread the exit callback has run by the time this returns; from another thread it
// runs later. Neither way tells the caller about a refusal.
void GtkShell::exit(int code) {
    if (MainThread::is_current()) {
        impl_->raise_exit(code);
        return;
    }
    Impl *impl = impl_.get();
    MainThread::post([impl, code] { impl->raise_exit(code); });
}

CookieStore &GtkShell::cookies() { return *impl_->cookies; }

void GtkShell::emit_to(std::string_view window_label, std::string_view event, const nlohmann::json &payload) {
    Impl *impl = impl_.get();
    // The label is copied and the script built before posting, because the caller's views and
    // payload may be gone when the task runs. An event for an unknown label is dropped.
    MainThread::post([impl, label = std::string(window_label), script = bridge::event_script(event, payload)] {
        if (ShellWindow *window = impl->find(label)) window->deliver(script);
    });
}

void GtkShell::emit_all(std::string_view event, const nlohmann::json &payload) {
    Impl *impl = impl_.get();
    // The windows are listed when the task runs, so one created after this call but before
    // delivery is included.
    MainThread::post([impl, script = bridge::event_script(event, payload)] {
        for (const auto &entry : impl->windows) entry.second->deliver(script);
    });
}

}  // namespace quorix::shell
