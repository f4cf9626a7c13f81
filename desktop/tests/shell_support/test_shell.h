// The shell in a test program: built and started once per process (GTK, WebKit and the application's bus
// name are process-wide), with the test thread as its main thread. Nothing runs the loop by itself: every
// helper here turns it while it waits, so pages load, commands answer and hooks run during the wait.
//
// A test therefore never blocks the test thread on something that needs the loop (`block_on` of a task that
// hops to the main thread): it uses `run_task`, which turns the loop until the task is done.
#pragma once

#include "gtk_shell/gtk_shell.h"
#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::shell::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{30000};

class TestShell {
public:
    // Builds and starts the process's shell from these options on the first call; later calls answer the same
    // shell and ignore their options.
    static Result<TestShell *> start(ShellOptions options);

    GtkShell &shell() { return *shell_; }

    // Turns the loop until `condition` holds; false when `limit` passed first.
    bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds limit = kWaitLimit);
    // Handles whatever is pending without waiting.
    void turn();

    // Creates a window and waits until its first page has finished loading.
    Status open_window(const WindowSettings &settings);
    // Loads an address in a window and waits until a load finished with that committed address.
    Status load(std::string_view label, std::string_view url);
    // Waits until the window's next load (started before or after this call) has finished.
    Status wait_for_load(std::string_view label, const std::function<void()> &start);
    // Waits until the top document's readyState is "complete". The three calls above end with it: WebKitGTK
    // reports a load finished before the page's module scripts have run when they come from a custom scheme
    // (measured on 2.50.6: readyState still "interactive", no load event yet).
    Status wait_for_document(std::string_view label);

    // Runs `body` as the body of an async function in the window's top document, in the page's own world or
    // the named script world, and answers its value as JSON (undefined reads as null). An exception or a
    // rejected promise fails with its message.
    Result<nlohmann::json> evaluate(std::string_view label, std::string_view body, const char *world = nullptr);

    // Runs a task on the shared runtime while the loop turns.
    template <class T>
    Result<T> run_task(async::Task<T> task, std::chrono::milliseconds limit = kWaitLimit) {
        std::future<std::optional<T>> done = async::asio::co_spawn(
            async::shared_runtime().context(), held(std::move(task)), async::asio::use_future);
        if (!wait_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit))
            return fail("the task did not finish in time");
        return std::move(*done.get());
    }

private:
    template <class T>
    static async::Task<std::optional<T>> held(async::Task<T> task) {
        co_return std::optional<T>(co_await std::move(task));
    }

    explicit TestShell(std::unique_ptr<GtkShell> shell) : shell_(std::move(shell)) {}
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace quorix::shell::testing
