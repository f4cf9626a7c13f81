#include "runtime/app_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace quorix::runtime {

Result<std::filesystem::path> user_home_directory() {
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);

    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0) return fail("HOME is not set and the password database could not be read: " + std::string(std::strerror(error)));
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return fail("HOME is not set and user " + std::to_string(uid) + " has no home directory");
    return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> application_resource_directory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    if (!self.has_parent_path()) return fail("the desktop executable has no parent directory");
    return self.parent_path() / "resources";
}

}  // namespace quorix::runtime
