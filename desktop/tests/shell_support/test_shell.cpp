/*
 * Drives a real GTK shell from the test thread by turning the default main context by hand.
 * wait_until is the blocking step under the other waits; evaluate starts a script and waits for
 * its callback, and the load helpers first watch the view's load signal and then poll readyState
 * through evaluate. Callbacks arrive on the same thread and only while the loop turns, so the
 * state they share with the waiting code needs no lock.
 */
#include "shell_support/test_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace quorix::shell::testing {

namespace {

// Counts the finished loads of one view for as long as it lives.
class LoadWatch {
public:
    explicit LoadWatch(WebKitWebView *view) : view_(view) {
        // GObject sets view_ to null when the view is disposed. It holds the address of this
        // member, so a watch must stay where it was constructed, hence no copying.
        g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer *>(&view_));
        handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
    }
    ~LoadWatch() {
        // A view that is gone has taken its signal handlers and weak pointers with it, and its
        // memory may be freed.
        if (!view_) return;
        g_signal_handler_disconnect(view_, handler_);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer *>(&view_));
    }
    LoadWatch(const LoadWatch &) = delete;
    LoadWatch &operator=(const LoadWatch &) = delete;

    int finished() const { return finished_; }
    bool gone() const { return view_ == nullptr; }

private:
    static void on_load(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) ++static_cast<LoadWatch *>(data)->finished_;
    }
    WebKitWebView *view_;
    gulong handler_ = 0;
    int finished_ = 0;
};

// Owned jointly by evaluate and the pending callback, so a script that ends after evaluate has
// timed out still writes into a live object.
struct Evaluation {
    bool done = false;
    Result<nlohmann::json> result = fail("not finished");
};

void on_evaluated(GObject *source, GAsyncResult *async_result, gpointer data) {
    // Takes over the heap-allocated reference that evaluate passed as user data, so every return
    // below drops it.
    std::unique_ptr<std::shared_ptr<Evaluation>> holder(static_cast<std::shared_ptr<Evaluation> *>(data));
    Evaluation &evaluation = **holder;
    evaluation.done = true;
    GError *error = nullptr;
    JSCValue *value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async_result, &error);
    if (!value) {
        evaluation.result = fail(error ? std::string(error->message) : "no value");
        if (error) g_error_free(error);
        return;
    }
    // undefined has no JSON text, so it is answered as null without being converted.
    if (jsc_value_is_undefined(value)) {
        evaluation.result = nlohmann::json();
    } else {
        char *text = jsc_value_to_json(value, 0);
        // Parsing with exceptions off yields a discarded value for bad text instead of throwing
        // through GLib's C frames.
        evaluation.result = text ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
        g_free(text);
    }
    g_object_unref(value);
}

}  // namespace

Result<TestShell *> TestShell::start(ShellOptions options) {
    static TestShell *instance = nullptr;  // lives until the process ends, like the application
    if (instance) return instance;
    Result<std::unique_ptr<GtkShell>> built = GtkShell::build(std::move(options));
    if (!built) return fail(built.error());
    auto *shell = new TestShell(std::move(built).value());
    Status started = shell->shell_->start();
    if (!started) return fail(started.error());
    // Set last: after a failed build or start it stays null, and the next call builds again with
    // its own options.
    instance = shell;
    return instance;
}

void TestShell::turn() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool TestShell::wait_until(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition comes before the deadline, so one that already holds succeeds even with a zero
    // limit and without turning the loop.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Blocks until something happens; the timer below bounds the wait so the deadline is checked.
        guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // The timer is gone already if it was what ended the wait; otherwise it is removed here,
        // so that quick wake-ups do not pile up timers.
        if (GSource *source = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(source);
    }
    return true;
}

Status TestShell::open_window(const WindowSettings &settings) {
    Status created = shell_->create_window(settings);
    if (!created) return created;
    WebKitWebView *view = shell_->web_view(settings.label);
    // Only finishes signalled from here on count, so the loop must not turn between creating the
    // window and this line.
    LoadWatch watch(view);
    // gone() has to be asked first: the weak pointer clears the watch's copy, while the local
    // `view` would dangle.
    if (!wait_until([&] { return watch.gone() || (watch.finished() > 0 && !webkit_web_view_is_loading(view)); }))
        return fail("the window's first page did not load in time");
    if (watch.gone()) return fail("the window went away");
    return wait_for_document(settings.label);
}

Status TestShell::wait_for_load(std::string_view label, const std::function<void()> &start) {
    WebKitWebView *view = shell_->web_view(label);
    if (!view) return fail("no window labelled " + std::string(label));
    // Connected before start() runs, so a load that finishes inside start() is counted too.
    LoadWatch watch(view);
    start();
    // A load that was still running when this one started reports its end too (cancelled): only a finish
    // after which nothing loads any more is this load's.
    if (!wait_until([&] { return watch.gone() || (watch.finished() > 0 && !webkit_web_view_is_loading(view)); }))
        return fail("the load did not finish in time");
    if (watch.gone()) return fail("the window went away");
    return wait_for_document(label);
}

Status TestShell::wait_for_document(std::string_view label) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (true) {
        auto state = evaluate(label, "return document.readyState;");
        // A failed evaluation counts as not complete yet and is tried again, so an unknown label
        // is reported only as a timeout.
        if (state && *state == "complete") return {};
        if (std::chrono::steady_clock::now() >= deadline) return fail("the document did not complete in time");
        // Turns the loop between polls. With nothing else happening this takes about 50 ms, not
        // 10, because wait_until looks at its deadline only after its 50 ms tick.
        wait_until([] { return false; }, std::chrono::milliseconds(10));
    }
}

Status TestShell::load(std::string_view label, std::string_view url) {
    Status loaded = wait_for_load(label, [&] { (void)shell_->navigate(label, url); });
    if (!loaded) return loaded;
    Result<std::string> address = shell_->page_address(label);
    if (!address) return fail(address.error());
    // The comparison is exact: a redirect, or an address reported with an added trailing slash, is
    // a failure.
    if (address.value() != url) return fail("loaded " + address.value() + " instead of " + std::string(url));
    return {};
}

Result<nlohmann::json> TestShell::evaluate(std::string_view label, std::string_view body, const char *world) {
    WebKitWebView *view = shell_->web_view(label);
    if (!view) return fail("no window labelled " + std::string(label));
    auto evaluation = std::make_shared<Evaluation>();
    std::string code(body);
    webkit_web_view_call_async_javascript_function(view, code.c_str(), static_cast<gssize>(code.size()), nullptr,
                                                   world, nullptr, nullptr, on_evaluated,
                                                   new std::shared_ptr<Evaluation>(evaluation));
    if (!wait_until([&] { return evaluation->done; })) return fail("the script did not finish in time");
    return evaluation->result;
}

}  // namespace quorix::shell::testing
