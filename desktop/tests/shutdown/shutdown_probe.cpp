// The desktop application on its own wiring, with what the shutdown tests need beside it. It takes lines on
// standard input and answers on standard output, one line each:
//   "runtime"         starts the workspace runtime (QUORIX_QELM_RUNTIME names it) through the state's
//                     supervisor on a free loopback port: "runtime ready" or "runtime failed: {error}";
//   "engine"          starts the engine (QUORIX_VESKA_ENGINE names it) through the recorder service:
//                     "engine ready" or "engine failed: {error}";
//   "record"          starts a recording "Shutdown test" through the recorder service, as the recorder page's
//                     start command does: "recording {id}" or "recording failed: {error}";
//   "recorder"        activates the menu's "Open Recorder": "recorder opened";
//   "state"           "state {the shutdown state, 0 to 2}";
//   "invoke {name}"   calls the command from the main window's page through its script interface, with no
//                     arguments: "answer {the answer as JSON}" or "error {message}".
// Besides, "ready" once the setup step has succeeded and "load {window label} {address}" for every finished
// page load.
//
// Its windows show blank pages of the own origin in place of the application's: the chooser asks for the
// application state as it loads, and that stops whatever runtime runs, which would race with "runtime".
//
// Environment (all optional):
//   SHUTDOWN_PROBE_STOP_GRACE_MS  the runtime's time between TERM and KILL at a stop, in milliseconds;
//   SHUTDOWN_PROBE_STOP_FAILS     the supervisor's stop fails with this text, stopping nothing;
//   SHUTDOWN_PROBE_REPLY_LIMIT_MS the recorder service's time limit for each engine reply (engine.shutdown's
//                                 included), in milliseconds;
//   SHUTDOWN_PROBE_EXIT_LOG       a file to which "desktop exit {status}" is appended once the run has ended
//                                 (the stub runtime's event file, so one file shows the order).
#include "app_state/desktop_state.h"
#include "async_runtime/runtime.h"
#include "gtk_shell/gtk_shell.h"
#include "lib/run.h"
#include "lib/wiring.h"
#include "runtime/runtime_executable.h"
#include "runtime/supervisor.h"
#include "shell/main_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace quorix;
using quorix::desktop::DesktopState;

void say(const std::string &line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class FailingStop final : public runtime::RuntimeSupervisor {
public:
    explicit FailingStop(std::string error) : error_(std::move(error)) {}
    async::Task<Status> stop() override { co_return fail(error_); }

private:
    std::string error_;
};

std::shared_ptr<runtime::RuntimeSupervisor> supervisor() {
    if (const char *error = std::getenv("SHUTDOWN_PROBE_STOP_FAILS")) return std::make_shared<FailingStop>(error);
    runtime::SupervisorOptions options;
    if (const char *grace = std::getenv("SHUTDOWN_PROBE_STOP_GRACE_MS"))
        options.stop_grace = std::chrono::milliseconds(std::atoll(grace));
    return std::make_shared<runtime::RuntimeSupervisor>(options);
}

async::Task<void> start_runtime(std::shared_ptr<DesktopState> state) {
    Result<std::uint16_t> port = runtime::available_loopback_port();
    if (!port) {
        say("runtime failed: " + port.error());
        co_return;
    }
    runtime::RuntimeStart start;
    start.profile_name = "quorix-web";
    start.profile_id = "probe";
    start.port = *port;
    start.working_dir = std::filesystem::current_path();
    Result<runtime::RuntimeLaunch> launched = co_await state->runtime_supervisor->spawn_runtime(std::move(start));
    say(launched ? "runtime ready" : "runtime failed: " + launched.error());
}

async::Task<void> start_engine(std::shared_ptr<DesktopState> state, std::shared_ptr<events::EventSink> events) {
    auto engine = co_await state->recorder_service->ensure_engine(std::move(events));
    say(engine ? "engine ready" : "engine failed: " + engine.error());
}

void invoked(GObject *view, GAsyncResult *result, gpointer) {
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        say(std::string("error ") + (error ? error->message : "no value"));
        if (error) g_error_free(error);
        return;
    }
    char *json = jsc_value_to_json(value, 0);
    say(std::string("answer ") + (json ? json : "undefined"));
    g_free(json);
    g_object_unref(value);
}

async::Task<void> start_recording(std::shared_ptr<DesktopState> state, std::shared_ptr<events::EventSink> events) {
    auto started = co_await state->recorder_service->start(std::move(events), state->browser_link, "Shutdown test",
                                                           std::nullopt, std::nullopt);
    if (!started) {
        say("recording failed: " + started.error());
        co_return;
    }
    const nlohmann::json &id = (*started)["recording_id"];
    say("recording " + (id.is_string() ? id.get<std::string>() : id.dump()));
}

// On the main thread.
void serve(shell::AppHandle &app, const std::string &line) {
    std::shared_ptr<DesktopState> state = app.state<DesktopState>();
    // The shell hands its callbacks the application as it built it.
    std::shared_ptr<events::EventSink> events(std::shared_ptr<void>(), &app);
    if (line == "runtime") {
        async::shared_runtime().spawn(start_runtime(state));
    } else if (line == "engine") {
        async::shared_runtime().spawn(start_engine(state, events));
    } else if (line == "record") {
        async::shared_runtime().spawn(start_recording(state, events));
    } else if (line == "recorder") {
        desktop::handle_menu(app, desktop::kOpenRecorderId);
        say("recorder opened");
    } else if (line == "state") {
        say("state " + std::to_string(state->shutdown_state->load()));
    } else if (line.starts_with("invoke ")) {
        WebKitWebView *view = static_cast<shell::GtkShell &>(app).web_view(desktop::kMainLabel);
        const std::string body = "return await window.quorix.invoke(" + nlohmann::json(line.substr(7)).dump() + ", {});";
        webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                       nullptr, nullptr, nullptr, invoked, nullptr);
    } else {
        say("unknown " + line);
    }
}

}  // namespace

int main() {
    desktop::RunOptions options;
    const shell::Page blank{"<!doctype html><html><body></body></html>", "text/html", "default-src 'self'"};
    options.pages = shell::serve_table({{"/index.html", blank}, {"/recorder.html", blank}});
    options.services.runtime_supervisor = supervisor();
    if (const char *limit = std::getenv("SHUTDOWN_PROBE_REPLY_LIMIT_MS"))
        options.services.recorder.request_timeout = std::chrono::milliseconds(std::atoll(limit));
    options.observe_page_loads = [](shell::AppHandle &, const shell::PageLoad &load) {
        if (load.event == shell::PageLoadEvent::finished) say("load " + load.window_label + " " + load.url);
    };
    options.after_setup = [](shell::AppHandle &app) {
        std::thread([&app] {
            std::string line;
            while (std::getline(std::cin, line)) shell::MainThread::post([&app, line] { serve(app, line); });
        }).detach();
        say("ready");
    };
    const int status = desktop::run_application(std::move(options));
    if (const char *log = std::getenv("SHUTDOWN_PROBE_EXIT_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string line = "desktop exit " + std::to_string(status) + "\n";
        if (fd >= 0 && ::write(fd, line.data(), line.size()) < 0) std::perror(log);
        if (fd >= 0) ::close(fd);
    }
    return status;
}
