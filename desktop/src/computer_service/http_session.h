// One HTTP/1.1 connection of the computer-use server, and what the listener and its connections share.
//
// A connection reads a request's head, asks the router for its route (unknown paths, wrong methods and
// non-JSON bodies are answered before the body is read), reads a POST body of at most 2 MiB, runs the
// handler as a task on the connection's strand and writes the answer; then it reads the next request or
// closes. An answer given before the body was read closes the connection, after draining what the client
// still sends so that it can read the answer.
//
// Stopping: once the core says so, a connection waiting for a new request is closed at once; one with a
// request in progress (even a partly received one) finishes it, answers with "Connection: close" and closes.
//
// The Authorization value is taken from the head's raw bytes: the HTTP parser drops blanks at the end of a
// value, and the bearer check must see them.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "async_runtime/oneshot.h"
#include "computer_service/router.h"

namespace quorix::computer {

// What the listener and its connections share. The server's task has ended when the last holder lets it
// go: that drops `finished`, which closes the channel ComputerServer::stop waits on.
struct ServerCore {
    ServerCore(std::shared_ptr<const Router> router, async::OneShot<bool>::Sender finished)
        : router(std::move(router)), finished(std::move(finished)) {}

    std::shared_ptr<const Router> router;
    std::atomic<bool> stopping{false};
    async::OneShot<bool>::Sender finished;
};

// The first value of a header field in a request head (request line and fields, CRLF-separated), leading
// blanks removed and nothing else; a value folded over several lines keeps its line breaks.
std::optional<std::string> first_field_value(std::string_view head, std::string_view name);

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // The socket's executor must be a strand of its own.
    HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerCore> core);

    void start();
    // From any thread, once the core is stopping: closes the connection if it waits for a new request.
    void shutdown();

private:
    enum class Phase { ReadingHead, ReadingBody, Handling, Writing, Closing };

    void do_read_head();
    void on_read_head(boost::beast::error_code ec, std::size_t bytes);
    void on_head(std::size_t head_size);
    void do_read_body();
    void on_read_body(boost::beast::error_code ec, std::size_t bytes);
    void do_handle();
    void on_handle(std::exception_ptr failure, Answer answer);
    void do_write(Answer answer);
    void on_write(boost::beast::error_code ec, std::size_t bytes);
    void do_close();
    void do_drain();
    void on_drain(boost::beast::error_code ec, std::size_t bytes);
    void close_now();

    // The answer is given without reading the rest of the request: the connection closes after it.
    void answer_before_body(Answer answer);

    boost::asio::ip::tcp::socket socket_;
    std::shared_ptr<ServerCore> core_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
    RequestHead head_;
    const Route *route_ = nullptr;
    unsigned version_ = 11;
    bool keep_alive_ = true;
    bool unread_input_ = false;  // the client may still be sending a request we did not read
    Phase phase_ = Phase::ReadingHead;
    boost::asio::steady_timer linger_;
    std::size_t drain_budget_ = 0;
};

}  // namespace quorix::computer
