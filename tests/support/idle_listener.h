// A TCP listener on 127.0.0.1 that never accepts: it stands for a proxy, or a plain-HTTP service that must not
// be contacted, and tells whether anyone connected to it (a connection waits in its backlog).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace quorix::testing {

class IdleListener {
public:
    IdleListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~IdleListener() { ::close(fd_); }
    IdleListener(const IdleListener &) = delete;
    IdleListener &operator=(const IdleListener &) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}".
    std::string http_origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // True when a connection reached the listener (and takes it out of the backlog).
    bool was_reached() const {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        ::close(client);
        return true;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quorix::testing
