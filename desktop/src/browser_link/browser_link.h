// The browser link: a loopback WebSocket server through which a paired browser extension reports the online
// meeting open in the browser and its caption turns, and through which the desktop tells it of recordings.
//
// One `BrowserLink` is made at start-up and shared by the listener, every connection, the recorder commands
// and the page commands until the process ends. Everything that changes sits in one `LinkState` behind one
// ordinary mutex, held only for in-memory work: messages are serialised before it is taken, and the status
// is built and sent to the pages only after it is released. Every change the pages show is followed by
// `publish_status`, which sends the event "quorix-browser-link-status" to all windows.
//
// The listener binds the first free port of 127.0.0.1:47331-47340 and serves each connection with its own
// session (link_session.h): header check, WebSocket handshake, hello within a time limit, registration and
// welcome, a writer with keep-alive pings, and a message loop that hands each later frame to `route`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "browser_link/link_state.h"
#include "browser_link/messages.h"
#include "browser_link/status.h"
#include "events/event_sink.h"
#include "keychain/keychain.h"

namespace quorix::recorder {
class RecorderService;
}

namespace quorix::browser_link {

inline constexpr std::string_view kStatusEvent = "quorix-browser-link-status";

struct LinkOptions {
    // Time allowed for the hello once the WebSocket handshake is done.
    std::chrono::steady_clock::duration hello_limit = std::chrono::seconds(5);
    // Period of the keep-alive pings a registered connection's writer sends.
    std::chrono::steady_clock::duration ping_period = std::chrono::seconds(30);
    // Pause after a failed accept before accepting again.
    std::chrono::steady_clock::duration accept_retry_pause = std::chrono::milliseconds(200);
};

class BrowserLink : public std::enable_shared_from_this<BrowserLink> {
    struct Private {};

public:
    // Obtains the pairing token (pairing_token.h; the legacy file is looked for in the older meetings
    // application's folder) and builds the link with its state at initial values. Fails with the keychain's
    // read or store sentence. `app` receives the status events; `recorder` serves the caption feed.
    static Result<std::shared_ptr<BrowserLink>> create(std::shared_ptr<events::EventSink> app,
                                                       std::shared_ptr<recorder::RecorderService> recorder,
                                                       const keychain::Keychain &keychain, LinkOptions options = {});

    BrowserLink(Private, std::shared_ptr<events::EventSink> app,
                std::shared_ptr<recorder::RecorderService> recorder, std::string pairing_token,
                LinkOptions options);

    // Binds the listener and accepts connections for as long as the runtime runs it; each connection runs
    // on the executor of this task. Ends early only when no port is free.
    static async::Task<void> start(std::shared_ptr<BrowserLink> link);

    // The page commands' answers.
    BrowserLinkStatus status() const;
    BrowserLinkPairing pairing() const;

    // Called by the recorder commands after the engine started or stopped a recording.
    void recording_started(std::string recording_id, std::int64_t started_at_utc_ms);
    void recording_stopped();

    // Records a problem for the pages, then publishes the status.
    void note_error(std::string message);
    void publish_status() const;

    // One text frame received after the hello. The caption feed will act on it; until then it is taken and
    // ignored. An error text ends the connection and becomes the last error.
    async::Task<Status> route(std::string text);

    // The connection registry, used by the sessions.
    std::uint64_t register_client(QueueSender sender);
    void unregister_client(std::uint64_t id);
    void send_to(std::uint64_t id, const AppMessage &message);
    void broadcast(const AppMessage &message);
    AppMessage welcome() const;

    const LinkOptions &options() const { return options_; }
    bool pairing_token_matches(std::string_view presented) const;

private:
    std::shared_ptr<events::EventSink> app_;
    std::shared_ptr<recorder::RecorderService> recorder_service_;
    const std::string pairing_token_;
    const LinkOptions options_;

    mutable std::mutex mutex_;
    LinkState state_;
};

}  // namespace quorix::browser_link
