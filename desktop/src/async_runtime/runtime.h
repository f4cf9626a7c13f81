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
        asio::co_spawn(context_, held(std::move(task)), [](std::exception_ptr, auto &&...) {});
    }
    void spawn(Task<void> task) {
        asio::co_spawn(context_, std::move(task), [](std::exception_ptr) {});
    }

    // Runs a task on the workers and blocks the calling thread until it ends. Never call it on a worker.
    template <class T>
    T block_on(Task<T> task) {
        if constexpr (std::is_void_v<T>)
            return asio::co_spawn(context_, std::move(task), asio::use_future).get();
        else
            return *asio::co_spawn(context_, held(std::move(task)), asio::use_future).get();
    }

    // Runs `fn` on the blocking pool; the awaiting task resumes on its own executor with fn's result.
    template <class F>
    Task<std::invoke_result_t<F>> run_blocking(F fn) {
        using R = std::invoke_result_t<F>;
        co_return co_await asio::co_spawn(
            blocking_, [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); }, asio::use_awaitable);
    }

private:
    // co_spawn keeps a task's result in a default-constructed slot; Result<T> has no empty state, so results
    // travel in an optional.
    template <class T>
    static Task<std::optional<T>> held(Task<T> task) {
        co_return std::optional<T>(co_await std::move(task));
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
