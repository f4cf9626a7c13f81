/*
 * Decides what happens to a navigation before it loads and follows up on one finished load.
 * navigation_hook tries the operations console first, then the bootstrap form of the own pages,
 * and allows what matches neither. A match is refused even when its replacement action fails, so
 * the original address does not load in the webview.
 */
#include "navigation/guard.h"

#include "async_runtime/runtime.h"
#include "config/main_window.h"
#include "config/operations_console.h"
#include "navigation/messages.h"
#include "process/launch.h"
#include "shell/main_thread.h"
#include "shell/origin.h"
#include "url/navigation_targets.h"

#include <cstdio>
#include <string>

namespace quorix::navigation {

namespace {

constexpr url::OwnPageOrigin kOwnPages{shell::kPageScheme, shell::kPageHost, shell::kInternalPageHost};

void print(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

Status open_external_url(std::string_view address) {
    // This status covers only the start; what xdg-open does later is not reported here.
    Status started = process::launch_detached(async::shared_runtime().executor(), "xdg-open", {std::string(address)});
    if (!started) return fail(messages::could_not_open_operations(started.error()));
    return {};
}

shell::NavigationDecision navigation_hook(shell::AppHandle &app, const shell::NavigationRequest &request) {
    if (std::optional<std::string> external = url::operations_navigation_target(request.url, config::kOperationsConsoleHost)) {
        if (Status opened = open_external_url(*external); !opened) print(messages::hook_failure(opened.error()));
        return shell::NavigationDecision::refused();
    }
    if (std::optional<std::string> chooser = url::bootstrap_navigation_target(request.url, kOwnPages)) {
        // WebKit is deciding a navigation of this very view: the new load starts once the decision is made.
        const bool queued = shell::MainThread::post([&app, label = request.window_label, target = std::move(*chooser)] {
            if (Status navigated = app.navigate(label, target); !navigated)
                print(messages::could_not_open_chooser(navigated.error()));
        });
        // When the post is refused, the lambda and its own error message do not run, so the
        // failure is printed here.
        if (!queued) print(messages::could_not_open_chooser(shell::kNoMainThread));
        return shell::NavigationDecision::refused();
    }
    return shell::NavigationDecision::allowed();
}

void page_load_hook(shell::AppHandle &app, const shell::PageLoad &load) {
    // Other windows and earlier load events are ignored, so the root is not requested before the
    // bootstrap page has finished.
    if (load.window_label != config::kMainWindow.label || load.event != shell::PageLoadEvent::finished) return;
    std::optional<url::Url> root = url::runtime_browser_url_after_bootstrap(load.url);
    if (!root) return;
    if (Status navigated = app.navigate(load.window_label, root->href()); !navigated)
        print(messages::could_not_complete_authentication(navigated.error()));
}

}  // namespace quorix::navigation
