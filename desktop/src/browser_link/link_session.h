// One browser-extension connection, from the accepted TCP stream to its clean-up.
//
// The session reads the HTTP upgrade request itself and checks its Host and Origin before the WebSocket
// handshake, so a page on another origin (or a DNS-rebinding host name) never gets a WebSocket. Then: the
// hello within the link's time limit, registration and the welcome, a writer that drains the connection's
// queue and sends keep-alive pings, and the message loop, which hands each text frame to the link's `route`
// and reads the next frame only once that is done. Every step runs on the connection's strand, so the one
// read and the one write in flight never race.
//
// Failures before the hello end the connection silently; only a refused hello and a routing error reach the
// link's last error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/result.h"
#include "browser_link/outgoing_queue.h"

namespace quorix::browser_link {

class BrowserLink;

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;
using UpgradeRequest = beast::http::request<beast::http::string_body>;
using HandshakeRefusal = beast::http::response<beast::http::string_body>;

// The header check of the opening handshake: none when the handshake may go on, else the refusal to send
// (403 with the body "forbidden" and no other header than its length). Host must be "127.0.0.1:" and a
// 16-bit port number; Origin must be "chrome-extension://" and 32 letters a to p.
std::optional<HandshakeRefusal> validate_headers(const UpgradeRequest &request);

class LinkSession : public std::enable_shared_from_this<LinkSession> {
public:
    // The socket's executor must be a strand of its own.
    LinkSession(std::shared_ptr<BrowserLink> link, tcp::socket socket);
    void run();

private:
    void do_read_upgrade();
    void on_read_upgrade(beast::error_code ec, std::size_t);
    void do_refuse(HandshakeRefusal refusal);
    void on_refuse(beast::error_code ec, std::size_t);
    void do_accept();
    void on_accept(beast::error_code ec);

    void do_read_hello();
    void do_read_hello_frame();
    void on_read_hello(beast::error_code ec, std::size_t);
    void on_hello_limit(beast::error_code ec);
    void check_hello(const std::string &text);
    void do_reject();
    void on_reject(beast::error_code ec, std::size_t);
    void do_register();

    // The writer: one text or ping in flight at a time.
    void start_writer();
    void do_next_outgoing();
    void do_write(std::string text);
    void on_write(beast::error_code ec, std::size_t);
    void do_ping();
    void on_ping(beast::error_code ec);
    void arm_ping_timer();
    void on_ping_timer(beast::error_code ec);
    void end_writer();

    void do_read_message();
    void on_read_message(beast::error_code ec, std::size_t);
    void do_route(std::string text);
    void on_route(Status routed);
    void clean_up();

    std::string take_text();

    std::shared_ptr<BrowserLink> link_;
    beast::websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    UpgradeRequest request_;
    HandshakeRefusal refusal_;

    boost::asio::steady_timer hello_timer_;
    bool hello_over_ = false;  // read, or timed out

    std::optional<std::uint64_t> client_id_;
    std::shared_ptr<OutgoingQueue> queue_;
    boost::asio::steady_timer ping_timer_;
    boost::asio::steady_timer::time_point next_ping_;
    std::string out_;  // the text being written
    bool writing_ = false;
    bool writer_ended_ = false;
};

}  // namespace quorix::browser_link
