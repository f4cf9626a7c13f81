// The loopback media server: how pages play recordings. WebKitGTK's media player cannot read from the own
// `quorix` scheme, so recordings are served over plain HTTP on 127.0.0.1, at a port the system chooses, to
// pages whose content security policy names this server's origin in "media-src".
//
// Every address carries a random per-launch token as its first path segment: cookies for 127.0.0.1 are
// shared by every port (the workspace runtime's included), a path is not. The second and last segment is
// the file's absolute path, percent-encoded as one component. Only regular files inside the scope folder
// are served, checked on canonical paths ("..", symbolic links and encoded forms resolved), answered whole
// (200) or for one byte range (206, or 416 when unsatisfiable), to GET and HEAD. Anything else is 404.
// File bytes are read in pieces on the blocking pool and written as they come, so a large recording never
// sits in memory and a slow disk never holds a worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "async_runtime/runtime.h"
#include "base/result.h"

namespace quorix::media {

struct MediaServerOptions {
    // The only folder whose files are served, at any depth. It may appear after the server starts.
    std::filesystem::path scope_folder;
    // Bytes read from a file and written to the connection at a time.
    std::size_t chunk_size = 256 * 1024;
};

class MediaServer {
public:
    // Listens on 127.0.0.1 at a port of the system's choice, with a fresh token. Connections run on the
    // runtime's workers, file reads on its blocking pool.
    static Result<std::shared_ptr<MediaServer>> start(async::Runtime &runtime, MediaServerOptions options);

    ~MediaServer();
    MediaServer(const MediaServer &) = delete;
    MediaServer &operator=(const MediaServer &) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}", as the content security policy lists it.
    std::string origin() const;
    // "{origin}/{token}/": what every file's address begins with.
    std::string asset_base_url() const;
    // The address of a local file: the base, then the whole path percent-encoded as one segment.
    std::string asset_url(const std::filesystem::path &path) const;
    const std::string &token() const;

    // Stops accepting connections; those open finish their current answers.
    void stop();

private:
    struct Listener;
    explicit MediaServer(std::shared_ptr<Listener> listener, std::uint16_t port);

    std::shared_ptr<Listener> listener_;
    std::uint16_t port_;
};

}  // namespace quorix::media
