#include "computer_service/listener.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace quorix::computer {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// A pause before accepting again when the process is out of descriptors or memory.
constexpr auto kResourcePause = std::chrono::seconds(1);

bool concerns_one_connection(const beast::error_code &ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == beast::error_code(EPROTO, asio::error::get_system_category()) ||
           ec == beast::error_code(EPERM, asio::error::get_system_category());
}

bool lacks_resources(const beast::error_code &ec) {
    return ec == asio::error::no_descriptors || ec == beast::error_code(ENFILE, asio::error::get_system_category()) ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

}  // namespace

Listener::Listener(async::Runtime &runtime, std::shared_ptr<ServerCore> core)
    : runtime_(runtime),
      strand_(asio::make_strand(runtime.executor())),
      acceptor_(strand_),
      pause_(strand_),
      core_(std::move(core)) {}

Result<std::shared_ptr<Listener>> Listener::bind(async::Runtime &runtime, std::shared_ptr<ServerCore> core) {
    std::shared_ptr<Listener> listener(new Listener(runtime, std::move(core)));
    beast::error_code ec;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    listener->acceptor_.open(loopback.protocol(), ec);
    if (!ec) listener->acceptor_.bind(loopback, ec);
    if (!ec) listener->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("Could not bind Quorix Computer: " + ec.message());
    listener->endpoint_ = listener->acceptor_.local_endpoint(ec);
    if (ec) {
        beast::error_code ignored;
        listener->acceptor_.close(ignored);
        return fail("Could not read Quorix Computer address: " + ec.message());
    }
    return listener;
}

void Listener::start() { asio::post(strand_, beast::bind_front_handler(&Listener::do_accept, shared_from_this())); }

void Listener::stop() { asio::post(strand_, beast::bind_front_handler(&Listener::stop_on_strand, shared_from_this())); }

void Listener::do_accept() {
    if (stopped_) return;
    // Each connection gets a strand of its own.
    acceptor_.async_accept(asio::make_strand(runtime_.executor()),
                           beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(beast::error_code ec, tcp::socket socket) {
    if (stopped_) return;
    if (ec) {
        if (concerns_one_connection(ec)) {
            do_accept();
        } else if (lacks_resources(ec)) {
            do_pause();
        } else {
            std::cerr << "quorix-computer: server stopped: " << ec.message() << std::endl;
            stop_on_strand();
        }
        return;
    }
    auto session = std::make_shared<HttpSession>(std::move(socket), core_);
    std::erase_if(sessions_, [](const std::weak_ptr<HttpSession> &s) { return s.expired(); });
    sessions_.push_back(session);
    session->start();
    do_accept();
}

void Listener::do_pause() {
    pause_.expires_after(kResourcePause);
    pause_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->do_accept();
    });
}

void Listener::stop_on_strand() {
    if (stopped_) return;
    stopped_ = true;
    core_->stopping = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    for (auto &weak : sessions_)
        if (auto session = weak.lock()) session->shutdown();
    sessions_.clear();
}

}  // namespace quorix::computer
