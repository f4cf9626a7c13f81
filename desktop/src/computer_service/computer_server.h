// The computer-use service: a small HTTP API on the loopback interface through which local automation lists
// the windows of other applications, leases one, captures it, drives it with clicks and keys, and launches
// applications.
//
// The runtime supervisor starts it with launch_computer_server during a developer launch, gives the runtime
// its url and bearer token, and calls stop when that runtime stops. Every start has a new port and a new
// token; nothing of an earlier start is known to a later one.
//
// Stopping is graceful: the listening socket closes at once, requests in progress finish, idle connections
// close, and the server's task ends with its last connection. stop waits for that at most stop_wait, then
// leaves the rest to finish on its own. Dropping a ComputerServer without stop shuts the server down too.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "async_runtime/oneshot.h"
#include "async_runtime/runtime.h"
#include "base/result.h"
#include "computer_service/state.h"

namespace quorix::computer {

struct ComputerServerOptions {
    std::chrono::milliseconds stop_wait{3000};  // the longest stop waits for the server's task
    RouteOptions routes;                        // programs run, the clocks, the pauses of actions
};

class ComputerServer;

// Binds 127.0.0.1 on a port the system picks and serves the API on the host's runtime until stop. Fails with
// "Could not bind Quorix Computer: {e}" or "Could not read Quorix Computer address: {e}".
async::Task<Result<ComputerServer>> launch_computer_server(ComputerHost host, ComputerServerOptions options = {});

class ComputerServer {
public:
    ComputerServer(ComputerServer &&) noexcept = default;
    ComputerServer &operator=(ComputerServer &&) noexcept = default;

    // "http://127.0.0.1:{port}"
    const std::string &url() const { return url_; }
    // 32 lower-case hexadecimal digits; clients send "Authorization: Bearer {token}".
    const std::string &token() const { return token_; }

    // Signals the shutdown and waits for the server's task, at most stop_wait. A second call returns at once.
    // Not to be called from two tasks at the same time.
    async::Task<void> stop();

private:
    friend async::Task<Result<ComputerServer>> launch_computer_server(ComputerHost host,
                                                                      ComputerServerOptions options);
    ComputerServer() = default;

    std::string url_;
    std::string token_;
    std::chrono::milliseconds stop_wait_{};
    std::optional<async::OneShot<bool>::Sender> shutdown_;
    std::optional<async::OneShot<bool>> task_;  // closes when the server's task has ended
};

}  // namespace quorix::computer
