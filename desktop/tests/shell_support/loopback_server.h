// A small HTTP server on 127.0.0.1 for foreign pages in shell tests: a page of another origin, a frame, or
// a load that the test holds back until it releases it. It serves on a thread of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorix::shell::testing {

class LoopbackServer {
public:
    LoopbackServer();  // listening on a free port
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    std::string origin() const;  // "http://127.0.0.1:<port>"
    std::string url(std::string_view path) const;

    void add(std::string path, std::string body, std::string content_type = "text/html");
    // Requests for the path get no answer until release(path).
    void hold(std::string path);
    void release(const std::string &path);
    // How many requests for the path have arrived (the query is not part of the path).
    int requests(const std::string &path) const;

    struct State;  // shared with the connections (loopback_server.cpp)

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorix::shell::testing
