#include "runtime/child_shutdown.h"

#include <signal.h>

#include <exception>

#include "runtime/messages.h"
#include "runtime/watchdog.h"

namespace quorix::runtime {

namespace {

std::string exception_text(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

async::Task<Status> shutdown_child(process::Child &child, std::optional<process::Child> &watchdog, std::string name,
                                   std::chrono::milliseconds grace, std::chrono::milliseconds watchdog_wait) {
    Status result;
    if (child.pid()) {
        auto ignored = child.signal(SIGTERM);
        (void)ignored;
        std::optional<process::ExitStatus> ended;
        std::exception_ptr wait_error;
        try {
            auto waited = co_await child.wait_for(grace);
            ended = waited;
        } catch (...) {
            wait_error = std::current_exception();
        }
        if (wait_error) {
            result = fail(messages::could_not_finish_shutting_down(name, exception_text(wait_error)));
        } else if (!ended) {
            auto killed = child.kill();
            if (!killed) co_return fail(messages::could_not_stop(name, killed.error()));
            std::exception_ptr kill_wait_error;
            try {
                auto status = co_await child.wait();
                (void)status;
            } catch (...) {
                kill_wait_error = std::current_exception();
            }
            if (kill_wait_error) co_return fail(messages::could_not_stop(name, exception_text(kill_wait_error)));
        }
    } else {
        auto collected = child.exit_status();
        (void)collected;
    }
    co_await stop_watchdog(watchdog, watchdog_wait);
    co_return result;
}

async::Task<Status> shutdown_browser_process(BrowserProcess &browser, std::chrono::milliseconds grace,
                                             std::chrono::milliseconds watchdog_wait) {
    auto result = co_await shutdown_child(browser.child, browser.watchdog, std::string(messages::kBrowserShutdownName),
                                          grace, watchdog_wait);
    co_return result;
}

}  // namespace quorix::runtime
