// One running veska-engine as the desktop sees it: requests out on its standard input, replies and events
// back on its standard output, one JSON object per line.
//
// Requests are numbered "desktop-1", "desktop-2", ... per connection and may be outstanding several at a
// time; each line is written whole under the input lock and replies are matched by id in whatever order
// they come. The output reader (engine_output.h) shares only the table of waiting requests and the alive
// flag, never the connection: when the engine's output ends it marks the connection dead first, then fails
// every waiting request, and every later request fails at once without writing anything. A dead
// connection is never revived; the next engine start replaces it.
//
// Lock order: the table of waiting requests and the input lock are never held together; the process lock is
// taken only by the exit wait at shutdown. Releasing the last holder of a connection closes the engine's
// standard input and kills the engine if it still runs.
#pragma once

#include "async_runtime/async_mutex.h"
#include "async_runtime/oneshot.h"
#include "async_runtime/runtime.h"
#include "base/result.h"
#include "process/child.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorix::recorder {

inline constexpr const char *kEngineStopped = "The Veska engine stopped unexpectedly";

// What a waiting request receives: the engine's result, or an error text.
using EngineReply = Result<nlohmann::json>;

// The requests waiting for their replies, and whether the engine's output still runs.
struct PendingReplies {
    std::atomic<bool> alive{true};  // stored false (release) once the output has ended; loaded with acquire
    async::AsyncMutex mutex;        // guards `waiting`
    std::unordered_map<std::string, async::OneShot<EngineReply>::Sender> waiting;
};

class EngineConnection : public std::enable_shared_from_this<EngineConnection> {
public:
    EngineConnection(nlohmann::json ready, std::shared_ptr<PendingReplies> pending, process::Pipe stdin_pipe,
                     process::Child child, std::chrono::steady_clock::duration request_timeout);
    ~EngineConnection();
    EngineConnection(const EngineConnection &) = delete;
    EngineConnection &operator=(const EngineConnection &) = delete;

    // The payload of the engine's readiness line (engine version, capabilities).
    const nlohmann::json &ready() const { return ready_; }
    bool alive() const { return pending_->alive.load(std::memory_order_acquire); }
    // This engine has accepted model.load.
    std::atomic<bool> &model_loaded() { return model_loaded_; }

    // The engine's process id while it runs, and how it ended once it has (for diagnostics).
    std::optional<pid_t> pid() const { return child_.pid(); }
    std::optional<process::ExitStatus> exit_status() const { return child_.exit_status(); }

    // Sends one request and waits for its reply: the engine's "result" (null when it has none), the engine's
    // error message, or a sentence of ours when the engine cannot be reached, stops, or does not answer in
    // time. A request that timed out stays registered, so a late reply is absorbed without effect.
    async::Task<EngineReply> request(std::string method, nlohmann::json params);

    // Waits up to `grace` for the engine to exit, then kills it and waits for that.
    async::Task<void> wait_for_exit(std::chrono::steady_clock::duration grace);

private:
    nlohmann::json ready_;
    std::shared_ptr<PendingReplies> pending_;
    async::AsyncMutex stdin_mutex_;
    process::Pipe stdin_;
    async::AsyncMutex child_mutex_;
    process::Child child_;
    std::atomic<std::uint64_t> next_id_{1};
    std::atomic<bool> model_loaded_{false};
    std::chrono::steady_clock::duration request_timeout_;
};

}  // namespace quorix::recorder
