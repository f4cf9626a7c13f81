// The desktop's shared asynchronous runtime: an Asio io_context run by a pool of worker threads, for the
// tasks that page commands, child-process readers and loopback servers run as C++20 coroutines, and a
// separate blocking pool for work that holds a thread (file hashing, window listing, input synthesis).
//
// A task never blocks a worker: anything that waits on the outside world without an asynchronous form goes
// through `run_blocking`, which runs it on the blocking pool and resumes the task on its own executor. The
// main thread (the GTK loop) and tests may wait for a task with `block_on`; a worker never does.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorix::async {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
public:
    struct Options {
        unsigned workers = 0;           // 0: one per hardware thread, at least 2
        unsigned blocking_threads = 16; // file hashing, window lists, input synthesis
    };

    Runtime() : Runtime(Options{}) {}
    explicit Runtime(Options options);
    // Stops the workers and waits for them; tasks still pending are destroyed unfinished.
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    asio::io_context &context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

    // Starts a task on the workers without waiting for it. An exception escaping it is swallowed: tasks
    // report failures as values.
    template <class T>
    void spawn(Task<T> task) {
        asio::co_spawn(context_, std::move(task), [](std::exception_ptr, auto &&...) {});
    }
    void spawn(Task<void> task) {
        asio::co_spawn(context_, std::move(task), [](std::exception_ptr) {});
    }

    // Runs a task on the workers and blocks the calling thread until it ends. Never call it on a worker.
    template <class T>
    T block_on(Task<T> task) {
        if constexpr (has_default<T>) {
            return asio::co_spawn(context_, std::move(task), asio::use_future).get();
        } else {
            return std::move(*asio::co_spawn(context_, with_default(std::move(task)), asio::use_future).get());
        }
    }

    // Runs `fn` on the blocking pool; the awaiting task resumes on its own executor with fn's result.
    template <class F>
    Task<std::invoke_result_t<F>> run_blocking(F fn) {
        using R = std::invoke_result_t<F>;
        // Each co_await is a statement of its own: GCC 12 mishandles temporaries that live across a
        // suspension inside a larger expression.
        if constexpr (has_default<R>) {
            auto work = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
            R result = co_await asio::co_spawn(blocking_, std::move(work), asio::use_awaitable);
            co_return result;
        } else {
            auto work = [fn = std::move(fn)]() mutable -> Task<std::optional<R>> { co_return fn(); };
            std::optional<R> result = co_await asio::co_spawn(blocking_, std::move(work), asio::use_awaitable);
            co_return std::move(*result);
        }
    }

private:
    // Asio hands a default value to a spawned task's completion when the task fails, so a result type without
    // one (an error-or-value Result) travels inside an optional.
    template <class T>
    static constexpr bool has_default = std::is_void_v<T> || std::is_default_constructible_v<T>;
    template <class T>
    static Task<std::optional<T>> with_default(Task<T> task) {
        T result = co_await std::move(task);
        co_return std::optional<T>(std::move(result));
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

// The one runtime of the desktop process, created on first use and never destroyed (tasks may still hold
// it while static objects go away at exit).
Runtime &shared_runtime();

}  // namespace quorix::async
