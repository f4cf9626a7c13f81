// Downloading a catalogue model: the bookkeeping around one fetch.
//
// The body goes to "<model file>.download" beside the model file and replaces it by a rename only once it is
// complete, at least the catalogue's minimum size and starts with a model magic number. So a failed, stalled
// or interrupted download never leaves a half file under the model's name, never damages a model that was
// already there, and its partial file is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "whisper/model_fetch.h"
#include "whisper/model_library.h"

namespace veska::whisper {

namespace {

// Sole owner of a descriptor. Copying is deleted because two owners would close the same number
// twice, the second time perhaps hitting a file opened since.
class FileDescriptor {
public:
    FileDescriptor() = default;
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    void reset(int fd) {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Closes now; answers the error text, if any.
    std::optional<std::string> close() {
        // Closing again does nothing, so the error path and the destructor may both call this
        // after a successful close.
        if (fd_ < 0) return std::nullopt;
        const int rc = ::close(fd_);
        fd_ = -1;
        // On Linux the descriptor is released even when close reports EINTR, so this counts as
        // closed and is not retried.
        if (rc != 0 && errno != EINTR) return std::string(std::strerror(errno));
        return std::nullopt;
    }

private:
    int fd_ = -1;
};

// Repeats write until the whole span is out, since one call may take only part of it. Empty data
// succeeds without a call.
std::optional<std::string> write_all(int fd, std::span<const char> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string(std::strerror(errno));
        if (n == 0) return std::string("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::string model_url(std::string base, std::string_view file) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(file);
}

}  // namespace

quorix::Status ModelLibrary::download_model(const std::string &name, ProgressObserver observer) {
    {
        std::lock_guard lock(mutex_);
        // The set admits one download per name; a second caller is refused at once instead of
        // waiting. The lock covers only this insertion, so other models can download meanwhile.
        if (!downloads_.insert(name).second) {
            return quorix::fail("Download already in progress for model: " + name);
        }
    }
    // However the download ends, the name leaves the set last.
    struct LeaveDownloadSet {
        ModelLibrary &library;
        const std::string &name;
        // The guard is created after the refusal above, so a refused call does not remove the
        // running download's name. It exists before the catalogue lookup, so an unsupported name
        // is removed too.
        ~LeaveDownloadSet() {
            std::lock_guard lock(library.mutex_);
            library.downloads_.erase(name);
        }
    } leave{*this, name};

    const CatalogueEntry *entry = find_catalogue_entry(name);
    if (entry == nullptr) return quorix::fail("Unsupported model: " + name);

    auto result = run_download(*entry, observer);
    // This runs while the name is still in the set, so no new download of the same model can have
    // its progress overwritten by this status.
    if (!result) {
        // Show the model as the folder now holds it, not as the failed download last reported it.
        set_status_if_present(name, status_on_disk(*entry, models_dir_ / entry->file, false));
    }
    return result;
}

// Performs one download in the order fetch, length check, flush, size check, magic check, rename.
// The fallible steps sit in the finish lambda, so that cleanup after a failure happens in one
// place.
quorix::Status ModelLibrary::run_download(const CatalogueEntry &entry, const ProgressObserver &observer) {
    const std::string name(entry.name);
    const std::filesystem::path target = models_dir_ / entry.file;
    std::filesystem::path partial = target;
    // Staying in the same folder keeps both names on one file system, which rename needs to
    // replace the model in a single step.
    partial += ".download";

    struct stat folder {};
    if (::stat(models_dir_.c_str(), &folder) != 0) {
        std::error_code error;
        std::filesystem::create_directories(models_dir_, error);
        if (error) return quorix::fail("Failed to create models directory: " + error.message());
    }
    set_status_if_present(name, ModelDownloading{0});

    auto report = [&](std::uint8_t percent) {
        set_status_if_present(name, ModelDownloading{percent});
        if (observer) observer(percent);
    };

    FileDescriptor file;
    // True while a partial file made by this call exists, so a failure before the file was opened
    // removes nothing.
    bool created = false;
    // Empty until a response arrives. on_chunk uses it unchecked, so on_response must have
    // succeeded before the first chunk.
    std::optional<ProgressThrottle> progress;
    FetchCallbacks callbacks;
    callbacks.on_response = [&](std::optional<std::uint64_t> content_length) -> quorix::Status {
        // O_TRUNC discards what an interrupted run left behind; a download starts from the first
        // byte and does not resume.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return quorix::fail("Failed to create file: " + std::string(std::strerror(errno)));
        file.reset(fd);
        created = true;
        // A total of 0 stands for an unknown length and switches off the exact length comparison
        // after the fetch.
        progress.emplace(content_length.value_or(0), download_.report_interval, ProgressThrottle::Clock::now());
        report(0);
        return {};
    };
    callbacks.on_chunk = [&](std::span<const char> chunk) -> quorix::Status {
        if (auto error = write_all(file.get(), chunk)) return quorix::fail("Failed to write chunk to file: " + *error);
        // Bytes are counted only after they were written, so received() can later stand in for the
        // file's size.
        if (auto percent = progress->add(chunk.size(), ProgressThrottle::Clock::now())) report(*percent);
        return {};
    };

    FetchSettings fetch_settings;
    fetch_settings.stall_limit = download_.stall_limit;
    fetch_settings.allow_plain_http = is_loopback_address(download_.base_url);

    auto finish = [&]() -> quorix::Status {
        auto fetched = fetch(model_url(download_.base_url, entry.file), fetch_settings, callbacks);
        if (!fetched) return fetched;
        if (!progress) return quorix::fail("Failed to start download: no response");
        // With a known length of 1000 bytes, a body that ends after 900 fails here. Without one,
        // the minimum size below has to catch a body cut short.
        if (progress->expected_total() != 0 && progress->received() != progress->expected_total()) {
            return quorix::fail("Failed to read chunk: the body ended after " + std::to_string(progress->received()) +
                                " of " + std::to_string(progress->expected_total()) + " bytes");
        }
        // 100 means that the body has arrived, not that the model is accepted. The steps below can
        // still fail, and download_model then replaces this status.
        report(100);
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on incomplete contents. The close is checked as well, because some file systems
        // report write errors only there.
        if (::fsync(file.get()) != 0) return quorix::fail("Failed to flush file: " + std::string(std::strerror(errno)));
        if (auto error = file.close()) return quorix::fail("Failed to flush file: " + *error);

        if (progress->received() < min_accepted_bytes(entry)) {
            return quorix::fail("Downloaded model " + name + " is incomplete: " + std::to_string(progress->received()) +
                                " bytes, expected at least " + std::to_string(min_accepted_bytes(entry)));
        }
        // The check opens the partial file by path, so a body that is no model is turned away
        // while the old file still stands under the final name.
        if (auto valid = validate_model_file(partial); !valid) {
            return quorix::fail("Downloaded model " + name + " is not a model file: " + valid.error());
        }
        if (::rename(partial.c_str(), target.c_str()) != 0) {
            return quorix::fail("Failed to move the downloaded model into place: " +
                                std::string(std::strerror(errno)));
        }
        created = false;
        return {};
    };

    auto result = finish();
    if (!result) {
        // Closes the file if finish stopped before doing so. Its error is dropped because result
        // already carries the first failure.
        file.close();
        if (created) ::unlink(partial.c_str());
        return result;
    }
    // The model becomes available only after the rename, when the target path holds the checked
    // file.
    set_status_if_present(name, ModelAvailable{}, target);
    return {};
}

}  // namespace veska::whisper
