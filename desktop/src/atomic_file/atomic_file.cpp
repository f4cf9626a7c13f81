#include "atomic_file/atomic_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quorix::atomic_file {
namespace {

// The temporary file of one write: removed again unless the rename committed it, and closed either way.
class StagedFile {
public:
    StagedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile() {
        if (!committed_) ::unlink(path_.c_str());
        ::close(fd_);
    }

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    void committed() { committed_ = true; }

private:
    int fd_;
    std::string path_;
    bool committed_ = false;
};

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

Failure<StepFailure> failed(Step step, int error) { return fail(StepFailure{step, std::strerror(error)}); }

}  // namespace

Result<void, StepFailure> replace(const std::filesystem::path &target, std::string_view bytes) {
    std::string staged_path = target.native() + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed(Step::stage, errno);
    StagedFile staged(fd, std::move(staged_path));

    if (int error = write_all(fd, bytes)) return failed(Step::write, error);
    if (::fsync(fd) != 0) return failed(Step::write, errno);
    if (::rename(staged.path().c_str(), target.c_str()) != 0) return failed(Step::commit, errno);
    staged.committed();
    return {};
}

}  // namespace quorix::atomic_file
