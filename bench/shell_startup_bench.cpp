// Start-up of the webview shell: the time from starting a process to its first page having loaded, as the
// median of 10 starts. Each start is a fresh process (this program with --child) that builds the shell,
// opens one window on an own-origin page and reports when that page's load has finished; the parent
// measures from just before spawning the child to reading its report.
//
// Needs a display and a session bus, as the application does:
//   tests/facilities/with-keyring tests/facilities/with-display build/bin/shell_startup_bench
#include "gtk_shell/gtk_shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

using namespace quorix;
using namespace quorix::shell;

namespace {

constexpr int kStarts = 10;

int child(int argc, char **argv) {
    ShellOptions options;
    options.application_id = "ai.quorix.desktop.bench";
    options.windows = {WindowSettings{.label = "main", .page = "index.html", .title = "Quorix", .width = 1180,
                                      .height = 820, .min_width = 760, .min_height = 600}};
    options.pages = serve_table({
        {"/index.html",
         {"<!doctype html><html><head><link rel=\"stylesheet\" href=\"/styles.css\"><script src=\"/main.js\">"
          "</script></head><body><h1>Quorix</h1></body></html>",
          "text/html", "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'"}},
        {"/styles.css", {"body { font-family: sans-serif; }", "text/css", ""}},
        {"/main.js", {"window.quorix.listen('ready', () => {});", "text/javascript", ""}},
    });
    options.on_page_load = [](AppHandle &app, const PageLoad &load) {
        if (load.event != PageLoadEvent::finished) return;
        std::fputs("loaded\n", stdout);
        std::fflush(stdout);
        app.exit(0);
    };
    Result<std::unique_ptr<GtkShell>> shell = GtkShell::build(std::move(options));
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().c_str());
        return 1;
    }
    return shell.value()->run(argc, argv);
}

// One start: milliseconds until the child reported its page, or a negative value when it failed.
double one_start(const char *self) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char child_flag[] = "--child";
    char *args[] = {const_cast<char *>(self), child_flag, nullptr};
    auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    std::string output;
    char buffer[256];
    double elapsed = -1;
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
        if (elapsed < 0 && output.find("loaded\n") != std::string::npos)
            elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return elapsed;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run inside tests/facilities/with-keyring tests/facilities/with-display\n");
        return 2;
    }
    std::vector<double> times;
    for (int i = 0; i < kStarts; ++i) {
        double ms = one_start(argv[0]);
        if (ms < 0) {
            std::fprintf(stderr, "start %d failed\n", i + 1);
            return 1;
        }
        std::printf("start %2d: %7.1f ms\n", i + 1, ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    double median = (times[kStarts / 2 - 1] + times[kStarts / 2]) / 2;
    std::printf("start to first page loaded: median %.1f ms, min %.1f ms, max %.1f ms (%d starts)\n", median,
                times.front(), times.back(), kStarts);
    return 0;
}
