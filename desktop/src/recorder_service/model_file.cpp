/*
 * Checks, hashes, writes and moves model files on disk. The coroutines wrap their blocking work in
 * small functions, hand these to the blocking pool and turn the answers into a Status or Result.
 * file_matches asks inspect about the size first and has file_sha256 read the content through
 * Sha256 only when the size is right. The functions share no state, so the order is the caller's
 * to keep: an import fills a temporary file, verifies it and only then calls replace_model_file.
 */
#include "recorder_service/model_file.h"

#include "base/sentence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace quorix::recorder {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadSize = 1 << 20;

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Closes the descriptor on every way out of file_sha256, exceptions included. Copying is barred
// because two owners would close the same number twice. A failed open leaves -1, which is not
// closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Missing and Mismatch both end as false in file_matches; SizeMatches says nothing about the
// content yet.
enum class Inspection { Missing, Mismatch, SizeMatches };

Result<Inspection> inspect(const fs::path &path, std::uint64_t size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        // A path whose folder is missing or is not a folder names no file either.
        if (error == ENOENT || error == ENOTDIR) return Inspection::Missing;
        return fail(with_cause("Could not inspect the transcription model at " + path.string(), errno_text(error)));
    }
    // The kind is tested first, since the size of a folder or device says nothing about a model's
    // length.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) return Inspection::Mismatch;
    return Inspection::SizeMatches;
}

}  // namespace

Result<std::unique_ptr<TemporaryModelFile>> TemporaryModelFile::create(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno_text(errno));
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TemporaryModelFile>(new TemporaryModelFile(fd));
}

TemporaryModelFile::~TemporaryModelFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status TemporaryModelFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal came before any byte was taken, so the same piece is tried again.
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) return fail("write zero: the file took no bytes");
        // If 4 of 10 bytes were taken, the next round writes the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status TemporaryModelFile::sync_and_close() {
    if (::fsync(fd_) != 0) return fail(errno_text(errno));
    // Cleared before the close, so that the destructor does not close the number again even when
    // close fails; by then it may belong to another file. After a failed fsync, fd_ is still set
    // and the destructor closes it.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
}

void Sha256::Free::operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x1f gives '1', then 'f'.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

Result<std::string> file_sha256(const fs::path &path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(with_cause("Could not read the transcription model at " + path.string(), errno_text(errno)));

    Sha256 digest;
    std::vector<char> buffer(kReadSize);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(with_cause("Could not verify the transcription model at " + path.string(), errno_text(errno)));
        }
        if (n == 0) break;
        // Only the n bytes just read are hashed; the rest of the buffer may still hold an earlier
        // piece.
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    return digest.finish_hex();
}

async::Task<Result<bool>> file_matches(async::Runtime &runtime, fs::path path, std::string expected,
                                       std::uint64_t size) {
    // The function gets its own copy of the path, because `path` is needed again below for the
    // second step and the messages.
    auto inspect_file = [path, size] { return inspect(path, size); };
    auto inspected = co_await on_blocking_pool(runtime, std::move(inspect_file));
    // There are two layers of failure: the optional is empty when the worker threw, and the Result
    // inside it carries the system's error.
    if (!inspected)
        co_return fail(with_cause("Could not inspect the transcription model at " + path.string(), kBackgroundTaskFailed));
    if (!*inspected) co_return fail(inspected->error());
    // This is an answer and not an error, so ensure_model_file goes on to replace the file instead
    // of giving up.
    if (**inspected != Inspection::SizeMatches) co_return false;

    auto hash_file = [path] { return file_sha256(path); };
    auto digest = co_await on_blocking_pool(runtime, std::move(hash_file));
    if (!digest) co_return fail(with_cause("The transcription model verifier stopped", kBackgroundTaskFailed));
    if (!*digest) co_return fail(digest->error());
    // Compared character by character, so `expected` must be in lower case like the output of
    // finish_hex.
    co_return **digest == expected;
}

async::Task<Status> replace_model_file(async::Runtime &runtime, fs::path temporary, fs::path destination) {
    auto rename = [temporary, destination]() -> Status {
        std::error_code error;
        // A rename cannot cross file systems; prepare_temporary meets this by placing the
        // temporary file in the destination's own folder. The model's name then changes from the
        // old file to the new one in a single step.
        fs::rename(temporary, destination, error);
        if (error) return fail(error.message());
        return {};
    };
    auto renamed = co_await status_on_blocking_pool(runtime, std::move(rename));
    if (!renamed) co_return fail(with_cause("Could not install the transcription model", renamed.error()));
    co_return Status{};
}

async::Task<void> remove_quietly(async::Runtime &runtime, fs::path path) {
    auto remove = [path]() -> Status {
        std::error_code ignored;
        // With an error_code the call reports failures without throwing, and a missing file is no
        // failure to it.
        fs::remove(path, ignored);
        return {};
    };
    auto removed = co_await status_on_blocking_pool(runtime, std::move(remove));
    (void)removed;
}

async::Task<Status> create_folders(async::Runtime &runtime, fs::path folder) {
    auto create = [folder]() -> Status {
        std::error_code error;
        // Folders that already exist are no error, so this can run before every attempt.
        fs::create_directories(folder, error);
        if (error) return fail(error.message());
        return {};
    };
    auto created = co_await status_on_blocking_pool(runtime, std::move(create));
    co_return created;
}

async::Task<Status> copy_whole_file(async::Runtime &runtime, fs::path from, fs::path to) {
    auto copy = [from, to]() -> Status {
        std::error_code error;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        if (error) return fail(error.message());
        return {};
    };
    auto copied = co_await status_on_blocking_pool(runtime, std::move(copy));
    co_return copied;
}

}  // namespace quorix::recorder
