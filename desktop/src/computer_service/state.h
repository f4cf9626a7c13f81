// What every route of the computer-use server shares: the application's services it reaches through the
// host, the bearer token of this start, the lease table, the routes' settings, and the request as the
// routes see it.
//
// One ComputerState lives as long as the server: the listener and every connection hold it, so it goes
// (and with it every lease) once the last connection has closed after a stop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "computer_service/window_system.h"

namespace quorix::computer {

// Schedules a closure on the application's main thread; fails with the shell's reason when it cannot. A
// closure that is dropped without running counts as a request that stopped.
using PostToMain = std::function<Status(std::function<void()> closure)>;

// The application's side of the service.
struct ComputerHost {
    std::shared_ptr<WindowSystem> windows;
    PostToMain post_to_main;
    async::Runtime *runtime = &async::shared_runtime();  // tasks, connections and the blocking pool
};

// The clocks of the lease routes: leases end on the monotonic clock; "expiresAt" and "observedAt" are read
// from the wall clock.
struct ServiceClocks {
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

// The waits of an input action.
struct ActionPauses {
    int activation_rounds = 10;                        // checks whether the application became active...
    std::chrono::milliseconds activation_poll{30};     // ...with this pause after each, then one more check
    std::chrono::milliseconds after_raise{75};         // between raising the window and the input
    std::chrono::milliseconds before_observation{250}; // between the input and the picture of its effect
};

// What the routes run and how long they wait.
struct RouteOptions {
    std::filesystem::path capture_program;            // empty: quorix-window-capture beside this program
    std::optional<std::filesystem::path> capture_dir; // where capture files go; none: $TMPDIR, else /tmp
    std::string launcher = "gtk-launch";              // opens an application by its id; found on PATH
    ServiceClocks clocks;
    ActionPauses pauses;
};

class LeaseTable;

struct ComputerState {
    ComputerHost host;
    std::string token;  // the bearer token, fixed for the server's life
    RouteOptions options;
    std::shared_ptr<LeaseTable> leases;  // only in memory; goes with the server
};

// A request as the routes see it, once its head has been read.
struct RequestHead {
    std::string method;
    std::string path;                          // the target without its query
    std::optional<std::string> authorization;  // the first Authorization header's value as sent
    std::optional<std::string> content_type;   // the first Content-Type header's value
};

}  // namespace quorix::computer
