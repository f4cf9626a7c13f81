/*
 * Serves fixed in-memory pages over HTTP on a loopback port, with a single background thread doing
 * the socket work after construction. A request is counted by path, then either answered from the
 * page table or parked until that path is released. Callers on other threads change pages, holds
 * and counts under the same mutex the sessions take, and released requests are posted back to the
 * server thread.
 */
#include "shell_support/loopback_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quorix::shell::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// The context is declared first, so it is destroyed last: the acceptor and the sockets of sessions
// parked in waiting still need it when they are torn down.
struct LoopbackServer::State {
    asio::io_context context;
    tcp::acceptor acceptor{context};
    std::thread thread;
    unsigned short port = 0;

    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::string>> pages;  // path -> body, content type
    std::set<std::string> held;
    // Each entry keeps its session alive, and so its connection open, while the path is held.
    std::map<std::string, std::vector<std::function<void()>>> waiting;
    std::map<std::string, int> counts;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, LoopbackServer::State &state) : socket_(std::move(socket)), state_(state) {}
    void start() { do_read(); }

private:
    void do_read() {
        // Clears the previous request on a kept-alive connection. The buffer is kept, since it may
        // already hold bytes of the next one.
        request_ = {};
        // The captured pointer is what keeps the session alive between asynchronous steps; a
        // handler that starts nothing new lets it end.
        http::async_read(socket_, buffer_, request_,
                         [self = shared_from_this()](boost::beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(boost::beast::error_code ec) {
        if (ec) return;
        std::string target(request_.target());
        // Drops the query: "/a?x=1" becomes "/a". Without a '?', find gives npos and the whole
        // target stays.
        path_ = target.substr(0, target.find('?'));
        {
            // The lock must end before respond(), which takes the same non-recursive mutex.
            std::lock_guard lock(state_.mutex);
            // Counted before the hold check, so requests() also sees requests that are still
            // parked.
            ++state_.counts[path_];
            if (state_.held.count(path_)) {
                state_.waiting[path_].push_back([self = shared_from_this()] { self->respond(); });
                return;
            }
        }
        respond();
    }

    void respond() {
        response_ = {};
        response_.version(request_.version());
        response_.keep_alive(request_.keep_alive());
        response_.set(http::field::cache_control, "no-store");
        {
            std::lock_guard lock(state_.mutex);
            // Looked up when answering, so a page added or replaced during a hold is what the
            // parked request gets.
            auto page = state_.pages.find(path_);
            if (page == state_.pages.end()) {
                response_.result(http::status::not_found);
                response_.set(http::field::content_type, "text/plain");
                response_.body() = "not found";
            } else {
                response_.result(http::status::ok);
                response_.set(http::field::content_type, page->second.second);
                response_.body() = page->second.first;
            }
        }
        // Sets Content-Length from the body, so the client can find the end of the response on a
        // reused connection.
        response_.prepare_payload();
        http::async_write(socket_, response_,
                          [self = shared_from_this()](boost::beast::error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(boost::beast::error_code ec) {
        if (ec) return;
        if (!response_.keep_alive()) {
            socket_.shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        do_read();
    }

    tcp::socket socket_;
    LoopbackServer::State &state_;
    boost::beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    std::string path_;
};

void do_accept(LoopbackServer::State &state) {
    state.acceptor.async_accept([&state](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        // A failed accept (a connection reset before it was taken) must not end the server.
        if (!ec) std::make_shared<Session>(std::move(socket), state)->start();
        do_accept(state);
    });
}

}  // namespace

LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {
    // Port 0 lets the system pick a free port, which is read back after binding.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when no work is pending.
    do_accept(*state_);
    state_->thread = std::thread([state = state_] { state->context.run(); });
}

LoopbackServer::~LoopbackServer() {
    // Makes run() return without waiting for open connections, so the join does not hang on a
    // parked request.
    state_->context.stop();
    state_->thread.join();
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::string LoopbackServer::url(std::string_view path) const { return origin() + std::string(path); }

void LoopbackServer::add(std::string path, std::string body, std::string content_type) {
    std::lock_guard lock(state_->mutex);
    // Replaces any page already at this path.
    state_->pages[std::move(path)] = {std::move(body), std::move(content_type)};
}

void LoopbackServer::hold(std::string path) {
    std::lock_guard lock(state_->mutex);
    state_->held.insert(std::move(path));
}

void LoopbackServer::release(const std::string &path) {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state_->mutex);
        state_->held.erase(path);
        waiting.swap(state_->waiting[path]);
    }
    // Posted outside the lock so that respond() runs on the server thread, which alone touches the
    // session's socket.
    for (auto &resume : waiting) asio::post(state_->context, std::move(resume));
}

int LoopbackServer::requests(const std::string &path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->counts.find(path);
    return found == state_->counts.end() ? 0 : found->second;
}

}  // namespace quorix::shell::testing
