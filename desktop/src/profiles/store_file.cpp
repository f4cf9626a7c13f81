// Reading and replacing profiles.json on disk.
//
// A save replaces the whole file through atomic_file (a temporary file beside it, renamed over it), so a
// reader sees the whole old file or the whole new one; the store words the failures in its own messages.
#include <mutex>
#include <string>
#include <system_error>

#include "atomic_file/atomic_file.h"
#include "profiles/file_layouts.h"
#include "profiles/messages.h"
#include "profiles/profiles.h"

namespace quorix::profiles {
namespace {

namespace fs = std::filesystem;

// Serialises every save and every load-edit-save sequence of the process.
std::mutex &store_lock() {
    static std::mutex lock;
    return lock;
}

// Like a path's parent in the sense that matters here: an empty path or a bare root has none; a bare file
// name has the current folder.
bool has_parent(const fs::path &path) {
    if (path.empty()) return false;
    return !(path.has_root_path() && path.relative_path().empty());
}

Result<ProfileStore> load_unlocked(const fs::path &path) {
    auto text = atomic_file::read_text(path);
    if (!text) return fail(messages::could_not_read(text.error()));
    if (!*text) return ProfileStore{};
    return decode_store(**text);
}

Status save_unlocked(const ProfileStore &store, const fs::path &path) {
    if (!has_parent(path)) return fail(std::string(messages::kPathHasNoParent));
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return fail(messages::could_not_create_directory(error.message()));
    }

    auto text = encode_store(store);
    if (!text) return fail(std::move(text.error()));

    auto replaced = atomic_file::replace(path, *text);
    if (replaced) return {};
    const auto &failure = replaced.error();
    switch (failure.step) {
    case atomic_file::Step::stage: return fail(messages::could_not_stage(failure.error));
    case atomic_file::Step::write: return fail(messages::could_not_write(failure.error));
    case atomic_file::Step::commit: break;
    }
    return fail(messages::could_not_commit(failure.error));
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
