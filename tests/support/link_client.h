// A stand-in for the browser extension on the other end of the browser link: a WebSocket client on
// Boost.Beast that sends any Host and Origin (or none) and any frame, and reports every frame it gets.
//
// `LinkClient` completes the WebSocket handshake in its constructor and then reads in the background on its
// own thread; a test takes what arrived, in order, with `next` (text frames, the server's pings, and the end
// of the connection, telling a close frame apart from a dropped socket). `raw_upgrade` sends one upgrade
// request and returns the HTTP answer as it came, for the handshake's header check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

namespace quorix::testing {

class LinkClient {
public:
    // An extension id: 32 letters a to p.
    static constexpr const char *kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

    struct Frame {
        enum class Kind { Text, Ping, Pong, Closed, Dropped };  // Closed: a close frame; Dropped: no close frame
        Kind kind;
        std::string text;  // the text, or the error that ended the connection
    };

    explicit LinkClient(std::uint16_t port, std::string origin = kOrigin) : ws_(io_) {
        namespace websocket = boost::beast::websocket;
        ws_.next_layer().connect({boost::asio::ip::address_v4::loopback(), port});
        ws_.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type &request) { request.set(boost::beast::http::field::origin, origin); }));
        ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
            if (kind == websocket::frame_type::ping) push({Frame::Kind::Ping, {}});
            if (kind == websocket::frame_type::pong) push({Frame::Kind::Pong, {}});
        });
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
        do_read();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~LinkClient() {
        boost::asio::post(io_, [this] {
            boost::beast::error_code ignored;
            ws_.next_layer().close(ignored);
        });
        work_.reset();
        thread_.join();
    }

    LinkClient(const LinkClient &) = delete;
    LinkClient &operator=(const LinkClient &) = delete;

    void send_text(const std::string &text) { send(text, true); }
    void send_binary(const std::string &bytes) { send(bytes, false); }
    void send_ping() {
        on_io([this](std::shared_ptr<Done> done) {
            ws_.async_ping({}, [done](boost::beast::error_code ec) { done->set_value(ec); });
        });
    }

    // The next thing that arrived, waiting at most `limit`; none when nothing came in time.
    std::optional<Frame> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return !frames_.empty(); })) return std::nullopt;
        Frame frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }

    // The next text frame, skipping pings and pongs; a test failure (and "") when the connection ends or
    // nothing comes in time.
    std::string next_text(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        while (auto frame = next(limit)) {
            if (frame->kind == Frame::Kind::Text) return frame->text;
            if (frame->kind == Frame::Kind::Closed || frame->kind == Frame::Kind::Dropped) {
                ADD_FAILURE() << "the connection ended before a text: " << frame->text;
                return {};
            }
        }
        ADD_FAILURE() << "no text arrived";
        return {};
    }

    // Waits for the end of the connection, skipping pings and pongs; the kind of end, or none when a text
    // came first (a test failure) or nothing ended in time.
    std::optional<Frame::Kind> end(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        while (auto frame = next(limit)) {
            if (frame->kind == Frame::Kind::Text) {
                ADD_FAILURE() << "unexpected text before the end: " << frame->text;
                return std::nullopt;
            }
            if (frame->kind == Frame::Kind::Closed || frame->kind == Frame::Kind::Dropped) return frame->kind;
        }
        ADD_FAILURE() << "the connection did not end";
        return std::nullopt;
    }

    // One upgrade request with exactly these Host and Origin headers (none: left out), and the answer.
    static boost::beast::http::response<boost::beast::http::string_body> raw_upgrade(
        std::uint16_t port, const std::optional<std::string> &host, const std::optional<std::string> &origin) {
        namespace http = boost::beast::http;
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::address_v4::loopback(), port});
        http::request<http::empty_body> request{http::verb::get, "/", 11};
        if (host) request.set(http::field::host, *host);
        if (origin) request.set(http::field::origin, *origin);
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::upgrade, "websocket");
        request.set(http::field::sec_websocket_version, "13");
        request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        http::write(socket, request);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.skip(false);
        boost::beast::error_code ec;
        http::read(socket, buffer, parser, ec);
        // A 101 answer has no body; the parser then stops at the end of the header.
        if (ec && ec != http::error::end_of_stream) ADD_FAILURE() << "reading the answer: " << ec.message();
        return parser.release();
    }

private:
    void push(Frame frame) {
        {
            std::lock_guard guard(mutex_);
            frames_.push_back(std::move(frame));
        }
        arrived_.notify_all();
    }

    void do_read() {
        ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
            if (ec) {
                const bool closed = ec == boost::beast::websocket::error::closed;
                push({closed ? Frame::Kind::Closed : Frame::Kind::Dropped, ec.message()});
                return;
            }
            if (ws_.got_text()) push({Frame::Kind::Text, boost::beast::buffers_to_string(buffer_.data())});
            buffer_.consume(buffer_.size());
            do_read();
        });
    }

    void send(const std::string &bytes, bool text) {
        on_io([this, bytes, text](std::shared_ptr<Done> done) {
            auto held = std::make_shared<std::string>(bytes);
            ws_.text(text);
            ws_.async_write(boost::asio::buffer(*held),
                            [done, held](boost::beast::error_code ec, std::size_t) { done->set_value(ec); });
        });
    }

    // Starts an operation on the client's thread and waits for it; a failure is a test failure.
    using Done = std::promise<boost::beast::error_code>;
    template <class Start>
    void on_io(Start start) {
        auto done = std::make_shared<Done>();
        auto result = done->get_future();
        boost::asio::post(io_, [start, done] { start(done); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a send did not finish";
            return;
        }
        if (auto ec = result.get()) ADD_FAILURE() << "send failed: " << ec.message();
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Frame> frames_;
};

}  // namespace quorix::testing
