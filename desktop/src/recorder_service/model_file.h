// The file work of the model installation: verifying a copy by size and SHA-256, and the removals, copy and
// rename that put a verified file in place. Every step that touches the disk runs on the runtime's blocking
// pool and comes back as a value; a worker that fails to come back at all gives "background task failed".
//
// The size is compared before anything is read, so a file of the wrong size costs one metadata call. The
// digest is computed in 1 MiB reads into one buffer reused for the whole file.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace quorix::recorder {

inline constexpr const char *kBackgroundTaskFailed = "background task failed";

// Runs `fn` on the blocking pool; none when the worker failed to answer (it threw).
template <class F>
async::Task<std::optional<std::invoke_result_t<F>>> on_blocking_pool(async::Runtime &runtime, F fn) {
    std::optional<std::invoke_result_t<F>> outcome;
    try {
        auto answered = co_await runtime.run_blocking(std::move(fn));
        outcome.emplace(std::move(answered));
    } catch (const std::exception &) {
    }
    co_return outcome;
}

// The worker's Status, with "background task failed" for a worker that did not answer.
template <class F>
async::Task<Status> status_on_blocking_pool(async::Runtime &runtime, F fn) {
    auto outcome = co_await on_blocking_pool(runtime, std::move(fn));
    if (!outcome) co_return fail(kBackgroundTaskFailed);
    co_return std::move(*outcome);
}

// A running SHA-256, fed piece by piece.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal characters; the context is spent afterwards.
    std::string finish_hex();

private:
    struct Free {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// The temporary file a download is written to: created (or truncated) with mode 0666 before the umask,
// written whole, synced and closed. Every call blocks; call them on the blocking pool. Failures are the
// system's descriptions.
class TemporaryModelFile {
public:
    static Result<std::unique_ptr<TemporaryModelFile>> create(const std::filesystem::path &path);
    ~TemporaryModelFile();
    TemporaryModelFile(const TemporaryModelFile &) = delete;
    TemporaryModelFile &operator=(const TemporaryModelFile &) = delete;

    // The whole piece, repeating partial writes; a write that takes nothing fails.
    Status write(std::string_view bytes);
    // Data and metadata to the disk, then the file is closed.
    Status sync_and_close();

private:
    explicit TemporaryModelFile(int fd) : fd_(fd) {}
    int fd_;
};

// The digest worker: the file's SHA-256 as 64 lower-case hexadecimal characters, read in 1 MiB pieces into
// one buffer. Blocks; call it on the blocking pool.
Result<std::string> file_sha256(const std::filesystem::path &path);

// True when `path` (links followed) names a regular file of exactly `size` bytes whose digest is `expected`;
// false when it is missing, of another kind or size, or another digest.
async::Task<Result<bool>> file_matches(async::Runtime &runtime, std::filesystem::path path, std::string expected,
                                       std::uint64_t size);

// The temporary file renamed over the model, replacing any file there.
async::Task<Status> replace_model_file(async::Runtime &runtime, std::filesystem::path temporary,
                                       std::filesystem::path destination);

// Removes a file if it is there; every failure is ignored (the next step reports what matters).
async::Task<void> remove_quietly(async::Runtime &runtime, std::filesystem::path path);

// The folder and its missing ancestors; the system's description of a failure.
async::Task<Status> create_folders(async::Runtime &runtime, std::filesystem::path folder);

// A whole-file copy to `to`, replacing a file there; the system's description of a failure.
async::Task<Status> copy_whole_file(async::Runtime &runtime, std::filesystem::path from, std::filesystem::path to);

}  // namespace quorix::recorder
