// A raw HTTP/1.1 exchange with a loopback server, for tests and benchmarks of our HTTP servers.
//
// The request is sent as the exact bytes given (so a test can shape headers any way a client might: odd
// blanks, repeated fields, oversized bodies), while the answer is read concurrently and parsed. Everything is
// bounded by one time limit.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::testing {

struct HttpReply {
    unsigned status = 0;
    boost::beast::http::response<boost::beast::http::string_body> message;
    const std::string &body() const { return message.body(); }
    // The first value of a header, none when absent.
    std::optional<std::string> header(std::string_view name) const {
        auto it = message.find(name);
        if (it == message.end()) return std::nullopt;
        return std::string(it->value());
    }
};

// One request on a new connection to 127.0.0.1:port; the reply or the reason there is none.
inline quorix::Result<HttpReply> http_exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    using boost::system::error_code;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    std::optional<error_code> outcome;
    socket.async_connect({asio::ip::address_v4::loopback(), port}, [&](error_code ec) {
        if (ec) {
            outcome = ec;
            return;
        }
        // The server may answer before it has read everything (a refused body): read while writing.
        asio::async_write(socket, asio::buffer(request), [](error_code, std::size_t) {});
        http::async_read(socket, buffer, parser, [&](error_code read_ec, std::size_t) {
            outcome = read_ec;
            error_code ignored;
            socket.close(ignored);
        });
    });
    io.run_for(limit);
    if (!outcome) return quorix::fail("no answer within the time limit");
    if (*outcome) return quorix::fail(outcome->message());
    HttpReply reply;
    reply.message = parser.release();
    reply.status = reply.message.result_int();
    return reply;
}

// "GET path" with the given extra header lines (each ending in "\r\n").
inline std::string get_request(std::string_view path, std::string_view headers = {}) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) +
           "Connection: close\r\n\r\n";
}

// "POST path" with a body, its Content-Length, and the given extra header lines.
inline std::string post_request(std::string_view path, std::string_view headers, std::string_view body) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace quorix::testing
