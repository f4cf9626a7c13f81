// Reading and replacing profiles.json on disk.
//
// A save writes the new text to a temporary file beside the target (the target's name, the process id,
// ".tmp"), created exclusively with mode 0600 and synced, then renames it over the target, so a reader sees
// the whole old file or the whole new one. A save that fails after creating its temporary file removes it
// again: the name depends only on the process id, and a leftover would make every later save of this
// process fail. A temporary file that this save did not create (left by a crashed process that had the same
// id) is never touched; the save refuses to stage over it.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "profiles/file_layouts.h"
#include "profiles/messages.h"
#include "profiles/profiles.h"
#include "text/utf8.h"

namespace quorix::profiles {
namespace {

namespace fs = std::filesystem;

// Serialises every save and every load-edit-save sequence of the process.
std::mutex &store_lock() {
    static std::mutex lock;
    return lock;
}

std::string os_error(int error) { return std::strerror(error); }

// Like a path's parent in the sense that matters here: an empty path or a bare root has none; a bare file
// name has the current folder.
bool has_parent(const fs::path &path) {
    if (path.empty()) return false;
    return !(path.has_root_path() && path.relative_path().empty());
}

// The temporary file of one save: removed again unless the rename committed it.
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

Result<std::string> read_file(const fs::path &path, bool &missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return std::string();
        }
        return fail(messages::could_not_read(os_error(errno)));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(messages::could_not_read(os_error(error)));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!text::is_valid_utf8(text)) return fail(messages::could_not_read("the file is not valid UTF-8"));
    return text;
}

Result<ProfileStore> load_unlocked(const fs::path &path) {
    bool missing = false;
    auto text = read_file(path, missing);
    if (!text) return fail(std::move(text.error()));
    if (missing) return ProfileStore{};
    return decode_store(*text);
}

Status save_unlocked(const ProfileStore &store, const fs::path &path) {
    if (!has_parent(path)) return fail(std::string(messages::kPathHasNoParent));
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return fail(messages::could_not_create_directory(error.message()));
    }

    const std::string staged_path = path.native() + "." + std::to_string(::getpid()) + ".tmp";
    auto text = encode_store(store);
    if (!text) return fail(std::move(text.error()));

    const int fd = ::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(messages::could_not_stage(os_error(errno)));
    StagedFile staged(fd, staged_path);

    if (int error = write_all(fd, *text)) return fail(messages::could_not_write(os_error(error)));
    if (::fsync(fd) != 0) return fail(messages::could_not_write(os_error(errno)));
    if (::rename(staged.path().c_str(), path.c_str()) != 0) return fail(messages::could_not_commit(os_error(errno)));
    staged.committed();
    return {};
}

}  // namespace

Result<ProfileStore> ProfileStore::load(const fs::path &path) { return load_unlocked(path); }

Status ProfileStore::save(const fs::path &path) const {
    std::lock_guard guard(store_lock());
    return save_unlocked(*this, path);
}

Status ProfileStore::update(const fs::path &path, const std::function<Status(ProfileStore &)> &edit) {
    std::lock_guard guard(store_lock());
    auto store = load_unlocked(path);
    if (!store) return fail(std::move(store.error()));
    if (auto edited = edit(*store); !edited) return edited;
    return save_unlocked(*store, path);
}

}  // namespace quorix::profiles
