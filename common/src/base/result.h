// Result<T, E>: a value or an error, returned across module boundaries instead of throwing.
//
// GCC 12 has no std::expected, so this is the small subset the project uses: construct from a value or from
// fail(error), test with ok() / operator bool, read with value() / error(). Result<void, E> carries only the
// error. The default error is the readable sentence a user or client will see.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorix {

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E &&error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}
inline Failure<std::string> fail(const char *error) { return Failure<std::string>{error}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    // A default value, as std::expected has; Asio's tasks need it for a Result they return.
    Result()
        requires std::is_default_constructible_v<T>
        : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F &&>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { assert(ok()); return std::get<0>(state_); }
    const T &value() const & { assert(ok()); return std::get<0>(state_); }
    T &&value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const E &error() const { assert(!ok()); return std::get<1>(state_); }
    E &error() { assert(!ok()); return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F &&>>>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E &error() const { assert(failed_); return error_; }

private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorix
