// From a request target to an open file, or to nothing (the server's 404).
//
// The target must be "/{token}/{path}" exactly: the token compared in constant time, the path one
// percent-encoded segment that decodes to an absolute path. That path is resolved (".." and symbolic links)
// and must name a regular file strictly inside the canonical scope folder; a pattern match on the text would
// let "../profiles.json" or a link out of the folder through. The file is opened without following a final
// link and checked again on the open descriptor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorix::media {

class AssetFile {
public:
    AssetFile(int fd, std::uint64_t size, std::string_view content_type)
        : fd_(fd), size_(size), content_type_(content_type) {}
    AssetFile(AssetFile &&other) noexcept;
    AssetFile &operator=(AssetFile &&other) noexcept;
    AssetFile(const AssetFile &) = delete;
    AssetFile &operator=(const AssetFile &) = delete;
    ~AssetFile();

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    std::string_view content_type() const { return content_type_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string_view content_type_;
};

// Blocks on the file system: call it on the blocking pool.
std::optional<AssetFile> open_asset(std::string_view target, std::string_view token,
                                    const std::filesystem::path &scope_folder);

}  // namespace quorix::media
