/*
 * Turns a request target into an owned descriptor with its size and content type. open_asset tests
 * the token and the shape of the target before it touches the file system, then compares canonical
 * paths, and takes the size from the descriptor it opened. AssetFile closes that descriptor when
 * destroyed; -1 marks an object that holds none.
 */
#include "media_server/asset_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/url/pct_string_view.hpp>

#include <string>
#include <system_error>
#include <utility>

namespace quorix::media {

namespace fs = std::filesystem;

AssetFile::AssetFile(AssetFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), content_type_(other.content_type_) {}

AssetFile &AssetFile::operator=(AssetFile &&other) noexcept {
    // Without this test a self-move would close the descriptor that the object goes on holding.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        content_type_ = other.content_type_;
    }
    return *this;
}

AssetFile::~AssetFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool token_matches(std::string_view given, std::string_view token) {
    // The sizes must be compared first, since CRYPTO_memcmp reads token.size() bytes from both
    // sides.
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::optional<std::string> decode_segment(std::string_view segment) {
    auto encoded = boost::urls::make_pct_string_view(segment);
    if (!encoded) return std::nullopt;
    std::string decoded = encoded->decode();
    // "%00" decodes to a NUL, at which a system call would end the path early.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

// Both canonical: `path` lies below `folder` (and is not the folder itself).
bool strictly_inside(const fs::path &path, const fs::path &folder) {
    // Whole components are compared, not text: "/srv/media2/a.wav" is not inside "/srv/media",
    // though the string is a prefix.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

std::string_view content_type_of(const fs::path &path) {
    // The comparison is case-sensitive, so ".WAV" is sent as application/octet-stream. Both
    // results are literals, so AssetFile can keep the view.
    return path.extension() == ".wav" ? "audio/wav" : "application/octet-stream";
}

}  // namespace

std::optional<AssetFile> open_asset(std::string_view target, std::string_view token, const fs::path &scope_folder) {
    if (target.empty() || target.front() != '/' || target.find_first_of("?#") != std::string_view::npos) {
        return std::nullopt;
    }
    target.remove_prefix(1);
    std::size_t slash = target.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view given_token = target.substr(0, slash);
    std::string_view segment = target.substr(slash + 1);
    // A literal second slash is refused; slashes of the file's path must arrive as "%2F".
    if (!token_matches(given_token, token) || segment.empty() || segment.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> decoded = decode_segment(segment);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;

    std::error_code error;
    // Resolved on every call, so a folder created later is found; while it is missing, canonical
    // fails and nothing is served.
    const fs::path folder = fs::canonical(scope_folder, error);
    if (error) return std::nullopt;
    const fs::path file = fs::canonical(fs::path(*decoded), error);
    if (error || !strictly_inside(file, folder) || !fs::is_regular_file(file, error) || error) return std::nullopt;

    // O_NONBLOCK: a FIFO swapped in after the check must not hold the thread in open().
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return AssetFile(fd, static_cast<std::uint64_t>(status.st_size), content_type_of(file));
}

}  // namespace quorix::media
