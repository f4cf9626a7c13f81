// Work that holds a thread (window lists, capture files, input) runs on the runtime's blocking pool; a task
// awaits it without blocking a worker. A job that ends without an answer (it threw, or the pool dropped it)
// is told apart from one that answered, because the routes report the two differently.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "async_runtime/runtime.h"

namespace quorix::computer {

// fn's answer; none when fn ended without one.
template <class F>
async::Task<std::optional<std::invoke_result_t<F>>> on_blocking_pool(async::Runtime &runtime, F fn) {
    using R = std::invoke_result_t<F>;
    std::optional<R> result;
    try {
        R value = co_await runtime.run_blocking(std::move(fn));
        result.emplace(std::move(value));
    } catch (...) {
    }
    co_return result;
}

}  // namespace quorix::computer
