// A tiny HTTP/1.1 server on 127.0.0.1 for tests that play a remote service.
//
// Each connection runs on its own thread and is answered by the test's handler with raw bytes, so a test can
// misbehave exactly as it needs: send a body in pieces, break off halfway, stall, omit the length, redirect.
// A handler that stalls waits in `hold()` until the test calls `release()` or the server stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veska::test {

class LoopbackHttpServer;

class HttpConnection {
public:
    // The request's target, e.g. "/models/ggml-tiny.bin".
    const std::string &path() const { return path_; }
    // Sends bytes; false once the peer has gone.
    bool send(std::string_view bytes);
    // Sends a whole response with a Content-Length, its body in `chunk`-sized writes.
    bool send_response(int status, std::string_view reason, std::string_view body,
                       const std::vector<std::string> &extra_headers = {}, std::size_t chunk = 64 * 1024);
    // Blocks until the test releases held connections or the server stops.
    void hold();

private:
    friend class LoopbackHttpServer;
    HttpConnection(LoopbackHttpServer &server, int fd, std::string path)
        : server_(server), fd_(fd), path_(std::move(path)) {}
    LoopbackHttpServer &server_;
    int fd_;
    std::string path_;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<void(HttpConnection &)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // "http://127.0.0.1:PORT"
    std::string base_url() const;
    // Lets every connection waiting in hold() go on (and every later one pass straight through).
    void release();
    // Requests answered so far.
    int requests() const { return requests_.load(); }

private:
    friend class HttpConnection;
    void accept_loop();
    void serve(int fd);
    void wait_for_release();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::vector<std::thread> connections_;
    std::vector<int> open_fds_;
    std::thread acceptor_;
};

}  // namespace veska::test
