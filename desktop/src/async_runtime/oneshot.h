// A one-shot channel: one value sent once from any thread, received by one task. A sender that goes away
// without sending closes the channel, so the receiver never waits for a value that cannot come.
#pragma once

#include "async_runtime/runtime.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>

#include <memory>
#include <optional>

namespace quorix::async {

template <class T>
class OneShot {
    using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        Sender(Sender &&) noexcept = default;
        Sender &operator=(Sender &&) noexcept = default;
        Sender(const Sender &) = delete;
        ~Sender() {
            if (channel_) channel_->close();
        }
        // Delivers the value; false when the receiver has gone.
        bool send(T value) {
            if (!channel_) return false;
            auto channel = std::move(channel_);
            return channel->try_send(boost::system::error_code{}, std::move(value));
        }

    private:
        std::shared_ptr<Channel> channel_;
    };

    explicit OneShot(const asio::any_io_executor &executor) : channel_(std::make_shared<Channel>(executor, 1)) {}

    Sender sender() { return Sender(channel_); }

    // The value, or none when the sender went away without sending (or the wait was cancelled).
    Task<std::optional<T>> receive() {
        boost::system::error_code ec;
        T value = co_await channel_->async_receive(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::nullopt;
        co_return std::optional<T>(std::move(value));
    }

private:
    std::shared_ptr<Channel> channel_;
};

}  // namespace quorix::async
