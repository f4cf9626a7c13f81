#include "atomic_file/atomic_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "text/utf8.h"

namespace quorix::atomic_file {
namespace {

// A file this process created: removed again unless it was kept, and closed either way.
class CreatedFile {
public:
    CreatedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    CreatedFile(const CreatedFile &) = delete;
    CreatedFile &operator=(const CreatedFile &) = delete;
    ~CreatedFile() {
        if (!kept_) ::unlink(path_.c_str());
        ::close(fd_);
    }

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    void keep() { kept_ = true; }

private:
    int fd_;
    std::string path_;
    bool kept_ = false;
};

// 0 on success, else the errno of the failed write or sync.
int write_and_sync(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

int create_new(const std::string &path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

Failure<StepFailure> failed(Step step, int error) { return fail(StepFailure{step, std::strerror(error)}); }

}  // namespace

Result<void, StepFailure> replace(const std::filesystem::path &target, std::string_view bytes) {
    std::string staged_path = target.native() + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = create_new(staged_path);
    if (fd < 0) return failed(Step::stage, errno);
    CreatedFile staged(fd, std::move(staged_path));

    if (int error = write_and_sync(fd, bytes)) return failed(Step::write, error);
    if (::rename(staged.path().c_str(), target.c_str()) != 0) return failed(Step::commit, errno);
    staged.keep();
    return {};
}

Result<void, StepFailure> create_private(const std::filesystem::path &path, std::string_view bytes) {
    const int fd = create_new(path.native());
    if (fd < 0) return failed(Step::stage, errno);
    CreatedFile created(fd, path.native());

    if (int error = write_and_sync(fd, bytes)) return failed(Step::write, error);
    created.keep();
    return {};
}

Result<std::optional<std::string>> read_text(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(std::string(std::strerror(errno)));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(std::string(std::strerror(error)));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!text::is_valid_utf8(text)) return fail("the file is not valid UTF-8");
    return std::optional<std::string>(std::move(text));
}

}  // namespace quorix::atomic_file
