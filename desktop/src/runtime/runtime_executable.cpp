/*
 * Finds the runtime's program and picks the port it is told to serve on. The program comes from
 * the override variable or from the folder of the running executable, and has to be a regular file
 * in both cases. The port comes from a short-lived listener that the system numbers. Both
 * functions report failure as a message.
 */
#include "runtime/runtime_executable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/messages.h"

namespace quorix::runtime {

namespace {

bool names_regular_file(const std::filesystem::path &path) {
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<std::filesystem::path> runtime_executable() {
    // Once the variable is set there is no fallback: an empty value makes a relative path and
    // fails.
    if (const char *override_path = std::getenv(kRuntimeOverrideVariable)) {
        const std::filesystem::path path(override_path);
        if (!path.is_absolute() || !names_regular_file(path)) return fail(std::string(messages::kRuntimeOverrideInvalid));
        return path;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(messages::could_not_locate_desktop_executable(ec.message()));
    if (!self.has_parent_path()) return fail(std::string(messages::kDesktopExecutableHasNoParent));
    auto bundled = self.parent_path() / kBundledRuntimeName;
    if (!names_regular_file(bundled)) return fail(std::string(messages::kBundledRuntimeMissing));
    return bundled;
}

Result<std::uint16_t> available_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(messages::could_not_reserve_port(std::strerror(errno)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(messages::could_not_reserve_port(std::strerror(error)));
    }
    // `address` still holds port 0 after bind, so the number has to be read back, in network byte
    // order.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(messages::could_not_read_port(std::strerror(error)));
    }
    ::close(fd);
    return static_cast<std::uint16_t>(ntohs(bound.sin_port));
}

}  // namespace quorix::runtime
