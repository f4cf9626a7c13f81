// The hop onto the main thread, where the window event loop runs and every window and webview lives.
//
// Work is queued here from any thread and run by the main thread in the order it was queued. The platform
// layer binds the queue to its loop (a wake function that makes the loop call `drain`), so this header needs
// no GUI library and modules that only hop onto the main thread do not link one. While nothing is bound,
// posting fails at once: a caller never waits for a loop that does not exist. Unbinding drops what is still
// queued, which closes the callers' one-shot channels.
//
// A task that hops onto the main thread must never be waited for by the main thread itself (`block_on` from
// the loop would wait for the loop): such tasks run on the shared runtime while the loop keeps turning.
#pragma once

#include "async_runtime/oneshot.h"
#include "async_runtime/runtime.h"
#include "base/result.h"

#include <boost/asio/this_coro.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorix::shell {

class MainThread {
public:
    // Called by the platform layer on the main thread when its loop starts; `wake` must make the loop call
    // drain() soon, from any thread.
    static void bind(std::function<void()> wake);
    // Drops the queued work and refuses new work.
    static void unbind();
    // Queues fn for the main thread; false when no loop is bound (fn is dropped).
    static bool post(std::function<void()> fn);
    // Runs everything queued so far; the platform layer calls it on the main thread.
    static void drain();
    // True on the thread that bound the loop.
    static bool is_current();
};

inline constexpr const char *kNoMainThread = "the window event loop is not running";

// Runs fn on the main thread and answers its result to the awaiting task. Fails when no loop is bound or the
// loop went away before running fn. A caller that must not wait long wraps it in `async::with_timeout`.
template <class F, class R = std::invoke_result_t<F &>>
async::Task<Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>> run_on_main(F fn) {
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    async::OneShot<std::optional<Value>> shot(co_await async::asio::this_coro::executor);
    // The queued work holds the only sender: dropping the work unqueued closes the channel.
    auto sender = std::make_shared<typename async::OneShot<std::optional<Value>>::Sender>(shot.sender());
    bool queued = MainThread::post([fn = std::move(fn), sender = std::move(sender)]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            sender->send(Value{});
        } else {
            sender->send(std::optional<Value>(fn()));
        }
    });
    if (!queued) co_return fail(kNoMainThread);
    std::optional<std::optional<Value>> answer = co_await shot.receive();
    if (!answer || !*answer) co_return fail(kNoMainThread);
    co_return std::move(**answer);
}

// For main-thread work that finishes later (a GIO call with a callback): `start` runs on the main thread with
// a `done` function that it, or the callback it registers, calls once with the value. A `done` that is
// dropped uncalled fails the wait instead of hanging it.
template <class T, class F>
async::Task<Result<T>> start_on_main(F start) {
    async::OneShot<std::optional<T>> shot(co_await async::asio::this_coro::executor);
    auto sender = std::make_shared<typename async::OneShot<std::optional<T>>::Sender>(shot.sender());
    bool queued = MainThread::post([start = std::move(start), sender = std::move(sender)]() mutable {
        start(std::function<void(T)>([sender](T value) { sender->send(std::optional<T>(std::move(value))); }));
    });
    if (!queued) co_return fail(kNoMainThread);
    std::optional<std::optional<T>> answer = co_await shot.receive();
    if (!answer || !*answer) co_return fail(kNoMainThread);
    co_return std::move(**answer);
}

}  // namespace quorix::shell
