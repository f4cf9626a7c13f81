// The one process-wide asynchronous runtime, on which the Whisper engine's operations run for the dispatcher
// and the live workers. (The engine's UTC clock is the clock module's.)
//
// The runtime is a Boost.Asio thread pool created on first use and never destroyed: its threads live until
// the process ends, so a worker can still finish an operation while the main thread exits. Ordinary
// threads run work on it with block_on and wait; a pool thread must never block_on the pool itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace veska::server {

// The process-wide runtime. The first call creates it (at most once, even when several threads call at
// the same time); when it cannot be created the engine cannot go on and ends with status 1.
boost::asio::thread_pool &runtime();

namespace detail {
template <class T>
struct is_awaitable : std::false_type {};
template <class T, class Executor>
struct is_awaitable<boost::asio::awaitable<T, Executor>> : std::true_type {};
template <class T>
struct awaitable_value;
template <class T, class Executor>
struct awaitable_value<boost::asio::awaitable<T, Executor>> {
    using type = T;
};
}  // namespace detail

// Runs fn on the pool and waits for its result. fn is either a plain callable or one that returns an
// awaitable (a coroutine), which is then run to completion. An exception thrown by fn is rethrown here.
template <class F>
auto block_on(boost::asio::thread_pool &pool, F &&fn) {
    using Returned = std::invoke_result_t<F>;
    if constexpr (detail::is_awaitable<Returned>::value) {
        using T = typename detail::awaitable_value<Returned>::type;
        std::future<T> done = boost::asio::co_spawn(pool, std::forward<F>(fn), boost::asio::use_future);
        return done.get();
    } else {
        std::packaged_task<Returned()> task(std::forward<F>(fn));
        std::future<Returned> done = task.get_future();
        // Wrapped: Asio would take a bare packaged_task as a completion token and claim its future.
        boost::asio::post(pool, [task = std::move(task)]() mutable { task(); });
        return done.get();
    }
}

}  // namespace veska::server
