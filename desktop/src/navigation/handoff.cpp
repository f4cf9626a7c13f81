/*
 * Carries out the hand-off as one coroutine in which each step must succeed before the next
 * begins. The address and cookie are checked before the store is touched, and the window is
 * navigated only after the cookie has been read back. A failure returns at once without undoing
 * earlier steps.
 */
#include "navigation/handoff.h"

#include "navigation/messages.h"
#include "navigation/session_cookie.h"
#include "shell/main_thread.h"
#include "url/navigation_targets.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorix::navigation {

async::Task<Status> navigate_to_runtime(shell::AppHandle &app, std::string window_label, runtime::RuntimeLaunch launch) {
    // The arguments are moved into the inner task, and app is held by reference, so it must
    // outlive both.
    Status handed = co_await navigate_to_runtime(app, app.cookies(), std::move(window_label), std::move(launch));
    co_return handed;
}

async::Task<Status> navigate_to_runtime(shell::AppHandle &app, shell::CookieStore &cookies, std::string window_label,
                                        runtime::RuntimeLaunch launch) {
    Result<url::Url> root = url::parse(launch.url);
    if (!root) co_return fail(messages::could_not_open_session(root.error()));
    if (Status safe = url::validate_runtime_browser_url(*root); !safe) co_return safe;
    Result<shell::Cookie> cookie = runtime_session_cookie(*root, launch.cookie);
    if (!cookie) co_return fail(cookie.error());
    std::string bootstrap = url::runtime_bootstrap_url(*root).href();

    // A copy is installed because the original is still needed for the comparison below.
    shell::Cookie to_install = *cookie;
    Status installed = co_await cookies.install(std::move(to_install));
    if (!installed) co_return fail(messages::could_not_authorize(installed.error()));
    // Only name and value are compared: a store may report the domain or path in its own spelling.
    Result<std::vector<shell::Cookie>> held = co_await cookies.all();
    if (!held) co_return fail(messages::could_not_verify(held.error()));
    const bool retained = std::any_of(held->begin(), held->end(), [&](const shell::Cookie &c) {
        return c.name == cookie->name && c.value == cookie->value;
    });
    if (!retained) co_return fail(std::string(messages::kNotRetained));

    // Owns the label and address, since it runs on the main thread and not in this coroutine.
    auto navigate = [&app, label = std::move(window_label), bootstrap = std::move(bootstrap)] {
        return app.navigate(label, bootstrap);
    };
    // Two layers of result: the outer one says whether the call was run on the main thread, the
    // inner one is what app.navigate returned. Testing only the outer would report a failed
    // navigation as success.
    Result<Status> navigated = co_await shell::run_on_main(std::move(navigate));
    if (!navigated) co_return fail(messages::could_not_establish(navigated.error()));
    if (!*navigated) co_return fail(messages::could_not_establish(navigated->error()));
    co_return Status{};
}

}  // namespace quorix::navigation
