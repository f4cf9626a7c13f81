/*
 * Starts one shell for the process and lets tests drive its pages through script, GLib signals and
 * a replaceable user script. start instruments each window, which adds the clock script and dialog
 * handler to its view and, once, a download handler to the web context. The handlers in Signals
 * get the harness as their user data and fill its records while the loop turns. Element access,
 * polling and clock moves are built as JavaScript and pass through run. The clock's start is
 * written into the user script, so it must be chosen before open loads the page.
 */
#include "page_support/page_harness.h"

#include "config/configuration.h"
#include "temp_dir.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace quorix::pages::testing {

namespace {

using nlohmann::json;

constexpr const char *kPageOrigin = "quorix://localhost/";

// The fake page clock, run in the page's own world before any page script. @START@ is the wall time in
// milliseconds the page starts at, or null for the real time at load. Date without arguments and Date.now
// read the fake time; timers run only when the test advances the clock, in due order (ties in the order
// they were set), each at its own due time.
constexpr const char *kClockScript = R"JS((() => {
  'use strict';
  const RealDate = Date;
  const configured = @START@;
  let now = configured === null ? RealDate.now() : configured;
  const timers = new Map();
  let nextId = 1;
  function FakeDate(...args) {
    if (!new.target) return new RealDate(now).toString();
    return Reflect.construct(RealDate, args.length === 0 ? [now] : args, new.target);
  }
  FakeDate.prototype = RealDate.prototype;
  FakeDate.now = () => now;
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  const add = (callback, delay, args, repeat) => {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { at: now + wait, callback, args, repeat: repeat ? wait : null, id });
    return id;
  };
  const clear = (id) => { timers.delete(id); };
  window.Date = FakeDate;
  window.setTimeout = (callback, delay, ...args) => add(callback, delay, args, false);
  window.setInterval = (callback, delay, ...args) => add(callback, delay, args, true);
  window.clearTimeout = clear;
  window.clearInterval = clear;
  const due = (until) => {
    let next = null;
    for (const timer of timers.values()) {
      if (timer.at > until) continue;
      if (next === null || timer.at < next.at || (timer.at === next.at && timer.id < next.id)) next = timer;
    }
    return next;
  };
  window.__pageClock = Object.freeze({
    now: () => now,
    pending: () => [...timers.values()].map((timer) => timer.at - now).sort((a, b) => a - b),
    advance(ms) {
      const until = now + Math.max(0, Number(ms) || 0);
      for (let timer = due(until); timer !== null; timer = due(until)) {
        now = timer.at;
        if (timer.repeat === null) timers.delete(timer.id);
        else timer.at = now + Math.max(1, timer.repeat);
        if (typeof timer.callback === 'function') {
          try { timer.callback(...timer.args); } catch (error) { console.error(error); }
        }
      }
      now = until;
    },
  });
})();
)JS";

// Replaces the first occurrence only, and returns the text unchanged when the marker is absent.
std::string replace_once(std::string text, std::string_view marker, std::string_view value) {
    if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// A JSON string is also a valid JavaScript literal, so a selector such as a[b="c"] can be put into
// a script with its quotes escaped. Text that is not valid UTF-8 makes dump throw.
std::string quoted(std::string_view text) { return json(std::string(text)).dump(); }

// Follows JavaScript's idea of truth for a value that has come back as JSON: null, false, 0 and
// the empty string are false, while arrays and objects are true even when empty.
bool truthy(const json &value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return false;
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get<std::string>().empty();
    return true;
}

// Result of one snapshot, shared by the waiting caller and the WebKit callback so that it outlives
// whichever ends first.
struct Snapshot {
    bool done = false;
    Status status = fail("not finished");
    std::filesystem::path path;
};

}  // namespace

// Static functions, because GLib calls them through plain C pointers with the harness as the last
// argument. Being nested, they may reach its private members.
struct PageHarness::Signals {
    static gboolean script_dialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        ScriptDialog record;
        record.message = webkit_script_dialog_get_message(dialog);
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            record.kind = "alert";
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            record.kind = "confirm";
            // A queued answer wins over the standing one and is used once, oldest first. With a
            // queue of yes and a standing no, two confirms get yes and then no.
            record.answer = harness.standing_confirmation_;
            if (!harness.queued_confirmations_.empty()) {
                record.answer = harness.queued_confirmations_.front();
                harness.queued_confirmations_.pop_front();
            }
            webkit_script_dialog_confirm_set_confirmed(dialog, record.answer);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            record.kind = "prompt";
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            record.kind = "before-unload";
            // Leaving the page is agreed to without touching the queued answers, so a page that
            // asks before unloading does not hold up the next load.
            record.answer = true;
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        }
        harness.dialogs_.push_back(std::move(record));
        return TRUE;  // answered here: no real dialog opens
    }

    static void download_started(WebKitWebContext *, WebKitDownload *download, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        Download record;
        if (WebKitURIRequest *request = webkit_download_get_request(download))
            record.uri = webkit_uri_request_get_uri(request);
        harness.downloads_.push_back(std::move(record));
        // Stores the list size after the push, which is the index plus one: the first download
        // carries 1 and belongs to element 0. Zero is thus free to mean that nothing was stored. A
        // pointer to the record would dangle once the vector grows.
        g_object_set_data(G_OBJECT(download), "quorix-harness-index",
                          GSIZE_TO_POINTER(harness.downloads_.size()));
        g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), data);
        g_signal_connect(download, "created-destination", G_CALLBACK(created_destination), data);
        g_signal_connect(download, "finished", G_CALLBACK(finished), data);
        g_signal_connect(download, "failed", G_CALLBACK(failed), data);
    }

    // Gives null when no index was stored or when it lies past the end, as it can after reset has
    // emptied the list. Use the pointer at once; the next download may move the records.
    static Download *record_of(PageHarness &harness, WebKitDownload *download) {
        auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(download), "quorix-harness-index"));
        if (index == 0 || index > harness.downloads_.size()) return nullptr;
        return &harness.downloads_[index - 1];
    }

    static gboolean decide_destination(WebKitDownload *download, gchar *suggested, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        Download *record = record_of(harness, download);
        if (record) record->suggested_name = suggested ? suggested : "";
        // Without a folder the signal is left unhandled, so the shell's own choice applies. The
        // suggested name has been recorded by then.
        if (!harness.download_folder_) return FALSE;
        const std::filesystem::path target = *harness.download_folder_ / (suggested ? suggested : "download");
        // WebKitGTK 4.1 names destinations by URI.
        gchar *uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        // The conversion fails for a path that is not absolute, among others; the choice then
        // falls back as it does without a folder.
        if (!uri) return FALSE;
        webkit_download_set_destination(download, uri);
        g_free(uri);
        return TRUE;
    }

    static void created_destination(WebKitDownload *download, gchar *destination, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        Download *record = record_of(harness, download);
        if (!record || !destination) return;
        gchar *path = g_filename_from_uri(destination, nullptr, nullptr);
        // A destination that is not a file URI cannot be converted and is kept as it came. g_free
        // accepts the null this leaves.
        record->destination = path ? path : destination;
        g_free(path);
    }

    // WebKit emits this after a failure too, so a finished record means success only if its error
    // is empty.
    static void finished(WebKitDownload *download, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        if (Download *record = record_of(harness, download)) record->finished = true;
    }

    static void failed(WebKitDownload *download, GError *error, gpointer data) {
        auto &harness = *static_cast<PageHarness *>(data);
        if (Download *record = record_of(harness, download)) record->error = error ? error->message : "failed";
    }

    static void snapshot_ready(GObject *source, GAsyncResult *result, gpointer data) {
        // Takes over the heap copy of the shared pointer made in snapshot, so it is released on
        // every way out of this function.
        std::unique_ptr<std::shared_ptr<Snapshot>> holder(static_cast<std::shared_ptr<Snapshot> *>(data));
        Snapshot &snapshot = **holder;
        // Set before the outcome is known, so that an error ends the caller's wait as well. The
        // caller looks at it only once this callback has returned to the loop.
        snapshot.done = true;
        GError *error = nullptr;
        cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
            snapshot.status = fail(error ? std::string(error->message) : "no snapshot");
            if (error) g_error_free(error);
            return;
        }
        cairo_status_t written = cairo_surface_write_to_png(surface, snapshot.path.c_str());
        cairo_surface_destroy(surface);
        snapshot.status = written == CAIRO_STATUS_SUCCESS ? Status{} : fail(cairo_status_to_string(written));
    }
};

// The instance is remembered only after every window has been instrumented and its first page has
// loaded. The harness is never deleted, because signal handlers keep its address as long as the
// shell runs.
Result<PageHarness *> PageHarness::start(HarnessOptions options) {
    static PageHarness *instance = nullptr;  // lives until the process ends, like the shell
    if (instance) return instance;
    if (!options.time_zone.empty()) {
        // WebKit's web processes inherit the environment when they are spawned, which is after this.
        ::setenv("TZ", options.time_zone.c_str(), 1);
        ::tzset();
    }
    auto *harness = new PageHarness;
    std::filesystem::path data = options.data_directory;
    if (data.empty()) {
        static quorix::testing::TempDir private_data;  // removed when the process ends
        data = private_data.path();
    }
    auto configuration = config::build_configuration(async::shared_runtime(), data);
    if (!configuration) return fail(configuration.error());
    harness->configuration_ = std::move(configuration).value();

    shell::ShellOptions shell_options;
    config::apply_configuration(harness->configuration_, shell_options);
    shell_options.commands = options.commands ? std::move(options.commands) : harness->native_.handler();
    // Comes after the configuration and the command handler are in place, so it can override both.
    if (options.adjust) options.adjust(shell_options);
    auto shell = shell::testing::TestShell::start(std::move(shell_options));
    if (!shell) return fail(shell.error());
    harness->shell_ = *shell;
    // Needed before the loop below, as the first call of instrument hands the language to the web
    // context and later calls do not.
    harness->language_ = options.language;
    for (const std::string &label : harness->shell().window_labels()) {
        if (Status instrumented = harness->instrument(label); !instrumented) return fail(instrumented.error());
        // The configured windows' first pages load on their own; a test's first load must not race them.
        WebKitWebView *view = harness->shell().web_view(label);
        if (!harness->shell_->wait_until([&] { return !webkit_web_view_is_loading(view); }) ||
            !harness->shell_->wait_for_document(label))
            return fail("the first page of window " + label + " did not load in time");
    }
    instance = harness;
    return instance;
}

// Writes the start as whole milliseconds since 1970, for example 1893569400000 for 2030-01-02
// 07:30 UTC. Without a start the word null stays, and the script reads the real time at each load.
std::string PageHarness::clock_script() const {
    std::string start = "null";
    if (clock_start_) {
        start = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_start_->time_since_epoch()).count());
    }
    return replace_once(kClockScript, "@START@", start);
}

Status PageHarness::install_clock(std::string_view label) {
    WebKitWebView *view = shell().web_view(label);
    if (!view) return fail("no window labelled " + std::string(label));
    WebKitUserContentManager *content = webkit_web_view_get_user_content_manager(view);
    // The old script is taken out first; otherwise both would run at each document start, one
    // clock wrapped around the other. The map holds its own reference to the script, released
    // here.
    auto found = clock_scripts_.find(label);
    if (found != clock_scripts_.end()) {
        webkit_user_content_manager_remove_script(content, found->second);
        webkit_user_script_unref(found->second);
        clock_scripts_.erase(found);
    }
    const std::string source = clock_script();
    // Runs in the top frame only, so embedded frames keep the real clock. The two null lists mean
    // that no address is singled out or left out.
    WebKitUserScript *script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    clock_scripts_.emplace(std::string(label), script);
    return {};
}

Status PageHarness::instrument(std::string_view label) {
    WebKitWebView *view = shell().web_view(label);
    if (!view) return fail("no window labelled " + std::string(label));
    if (Status clock = install_clock(label); !clock) return clock;
    // Removes the handler of an earlier call, so instrumenting a window twice does not pile up
    // handlers.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(Signals::script_dialog), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(Signals::script_dialog), this);
    // Done once per harness: connecting again to the same context would record each download
    // twice.
    if (!context_instrumented_) {
        WebKitWebContext *context = webkit_web_view_get_context(view);
        g_signal_connect(context, "download-started", G_CALLBACK(Signals::download_started), this);
        if (!language_.empty()) {
            const gchar *languages[] = {language_.c_str(), nullptr};
            webkit_web_context_set_preferred_languages(context, languages);
        }
        context_instrumented_ = true;
    }
    return {};
}

// Pages stay loaded and keep the clock they have; a test opens its page afterwards to get a fresh
// one. The clock scripts are put back to real time only if a start had been set.
void PageHarness::reset() {
    native_.reset();
    standing_confirmation_ = false;
    queued_confirmations_.clear();
    dialogs_.clear();
    downloads_.clear();
    download_folder_.reset();
    if (clock_start_) set_clock_start(std::nullopt);
    for (const std::string &label : shell().window_labels()) {
        // Local storage belongs to an origin, so windows showing another address are passed over.
        // A script error here is ignored.
        auto address = shell().page_address(label);
        if (address && address->starts_with(kPageOrigin)) (void)run("localStorage.clear();", label);
    }
    // Comes last because running the scripts above turns the loop, and a page that is still loaded
    // can make calls meanwhile.
    native_.clear_calls();
}

Status PageHarness::open(std::string_view path, std::string_view label) {
    // A window without a clock script has not been instrumented yet. This must precede the load,
    // since the script takes hold only when a document starts.
    if (!clock_scripts_.contains(label)) {
        if (Status instrumented = instrument(label); !instrumented) return instrumented;
    }
    std::string url = kPageOrigin;
    url += path;
    // The page may rewrite its own address as it starts (history.replaceState), so the address it ends on is
    // not checked against the one loaded.
    return shell_->wait_for_load(label, [&] { (void)shell().navigate(label, url); });
}

Result<json> PageHarness::run(std::string_view body, std::string_view label) { return shell_->evaluate(label, body); }

// The thrown error comes back as a failed result with the selector in its message. An element
// without text gives an empty string, not a failure.
Result<std::string> PageHarness::text(std::string_view selector, std::string_view label) {
    auto value = run("const node = document.querySelector(" + quoted(selector) +
                         ");\nif (!node) throw new Error('no element matches ' + " + quoted(selector) +
                         ");\nreturn node.textContent;",
                     label);
    if (!value) return fail(value.error());
    return value->is_string() ? value->get<std::string>() : std::string();
}

// Success means that the element was found and click() returned. Work the page does later, such as
// a native call, needs its own wait.
Status PageHarness::click(std::string_view selector, std::string_view label) {
    auto value = run("const node = document.querySelector(" + quoted(selector) +
                         ");\nif (!node) throw new Error('no element matches ' + " + quoted(selector) +
                         ");\nnode.click();",
                     label);
    if (!value) return fail(value.error());
    return {};
}

// An expression that throws counts as not yet true, so it may name things the page has still to
// create; a misspelt one shows only as a timeout. It is tried at least once, even with a limit of
// zero.
bool PageHarness::wait_for(std::string_view expression, std::string_view label, std::chrono::milliseconds limit) {
    // The parentheses keep an expression that begins on a new line from being cut off after
    // return.
    const std::string body = "return (" + std::string(expression) + ");";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto value = run(body, label);
        if (value && truthy(*value)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The condition is never met, so this turns the loop for 20 ms between tries. A plain
        // sleep would hold up the very thread that serves the page's calls.
        shell_->wait_until([] { return false; }, std::chrono::milliseconds(20));
    }
}

// Counts calls already recorded since the last clearing, not just new ones. After one call,
// waiting for the next means asking for 2.
bool PageHarness::wait_for_calls(std::string_view name, std::size_t count, std::chrono::milliseconds limit) {
    return shell_->wait_until([&] { return native_.calls(name).size() >= count; }, limit);
}

void PageHarness::set_clock_start(std::optional<std::chrono::system_clock::time_point> start) {
    clock_start_ = start;
    std::vector<std::string> labels;
    // The labels are copied first because install_clock erases and inserts entries in the map
    // being walked.
    for (const auto &entry : clock_scripts_) labels.push_back(entry.first);
    for (const std::string &label : labels) (void)install_clock(label);
}

// Zero still runs timers due now, such as setTimeout with no delay. All due timers run within one
// script call, so promise reactions wait until the whole advance is over. A page that awaits a
// reply before setting its next timer therefore moves one round per call, however long the
// advance.
Status PageHarness::advance_clock(std::chrono::milliseconds by, std::string_view label) {
    auto value = run("if (!window.__pageClock) throw new Error('the page has no fake clock');\n"
                     "window.__pageClock.advance(" +
                         std::to_string(by.count()) + ");",
                     label);
    if (!value) return fail(value.error());
    return {};
}

// Returns nothing about delivery; a test waits for the effect in the page with wait_for.
void PageHarness::emit(std::string_view label, std::string_view event, const json &payload) {
    shell().emit_to(label, event, payload);
}

Status PageHarness::snapshot(const std::filesystem::path &png, std::string_view label) {
    WebKitWebView *view = shell().web_view(label);
    if (!view) return fail("no window labelled " + std::string(label));
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->path = png;
    // The callback takes a raw pointer, so a heap copy of the shared pointer travels with it, and
    // snapshot_ready deletes that copy.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 Signals::snapshot_ready, new std::shared_ptr<Snapshot>(snapshot));
    // After a timeout the callback can still arrive and write the file; its copy keeps the shared
    // state alive until then.
    if (!shell_->wait_until([&] { return snapshot->done; })) return fail("the snapshot did not finish in time");
    return snapshot->status;
}

}  // namespace quorix::pages::testing
