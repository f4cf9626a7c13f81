/*
 * Listens on a loopback port and runs the test's handler on a separate thread for each accepted
 * connection. The acceptor thread hands each descriptor to serve(), which reads the request head,
 * passes the target to the handler and closes the connection afterwards. The mutex guards the
 * release flag and the list of open descriptors, which handler threads share with the destructor.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace veska::test {

bool HttpConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // departed peer into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HttpConnection::send_response(int status, std::string_view reason, std::string_view body,
                                   const std::vector<std::string> &extra_headers, std::size_t chunk) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    for (const auto &header : extra_headers) head += header + "\r\n";
    head += "\r\n";
    if (!send(head)) return false;
    // `chunk` must be above zero for the loop to advance. A body of 150000 bytes at the default
    // goes out as 65536, 65536 and 18928.
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        if (!send(body.substr(at, chunk))) return false;
    }
    return true;
}

void HttpConnection::hold() { server_.wait_for_release(); }

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back below for base_url().
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Set before the listener is shut down, so the acceptor sees the flag when its accept fails
    // and returns instead of retrying.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        // Wake handlers blocked in a send to a client that stopped reading.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    released_cv_.notify_all();
    // The acceptor has ended, so the vector no longer grows. The mutex must not be held here,
    // because serve() takes it before finishing.
    for (auto &thread : connections_) thread.join();
}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

void LoopbackHttpServer::wait_for_release() {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
}

void LoopbackHttpServer::accept_loop() {
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "/a". Without two spaces the handler
    // is not called.
    if (first_space != std::string::npos && second_space != std::string::npos) {
        ++requests_;
        HttpConnection connection(*this, fd, request.substr(first_space + 1, second_space - first_space - 1));
        handler_(connection);
    }
    {
        std::lock_guard lock(mutex_);
        // Removed before the close, so the destructor cannot shut down a reused descriptor number.
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace veska::test
