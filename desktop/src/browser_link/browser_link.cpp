#include "browser_link/browser_link.h"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "async_runtime/timeout.h"
#include "browser_link/link_session.h"
#include "browser_link/pairing_token.h"

namespace quorix::browser_link {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kNoPort = "No Quorix Link loopback port is available";
constexpr std::string_view kAcceptFailed = "Quorix Link accept failed: ";

// Opens, binds and listens on 127.0.0.1:port; false (and the acceptor closed) when any step fails.
bool listen_on(tcp::acceptor &acceptor, std::uint16_t port) {
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return false;
}

}  // namespace

Result<std::shared_ptr<BrowserLink>> BrowserLink::create(std::shared_ptr<events::EventSink> app,
                                                         std::shared_ptr<recorder::RecorderService> recorder,
                                                         const keychain::Keychain &keychain, LinkOptions options) {
    auto token = obtain_pairing_token(keychain, legacy_pairing_file());
    if (!token) return fail(std::move(token.error()));
    return std::make_shared<BrowserLink>(Private{}, std::move(app), std::move(recorder), std::move(*token), options);
}

BrowserLink::BrowserLink(Private, std::shared_ptr<events::EventSink> app,
                         std::shared_ptr<recorder::RecorderService> recorder, std::string pairing_token,
                         LinkOptions options)
    : app_(std::move(app)), recorder_service_(std::move(recorder)), pairing_token_(std::move(pairing_token)),
      options_(options) {}

async::Task<void> BrowserLink::start(std::shared_ptr<BrowserLink> link) {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor);
    std::optional<std::uint16_t> bound;
    for (unsigned port = kFirstPort; port <= kLastPort && !bound; ++port)
        if (listen_on(acceptor, static_cast<std::uint16_t>(port))) bound = static_cast<std::uint16_t>(port);
    if (!bound) {
        link->note_error(std::string(kNoPort));
        co_return;
    }
    {
        std::lock_guard guard(link->mutex_);
        link->state_.listening = true;
        link->state_.port = *bound;
    }
    link->publish_status();

    for (;;) {
        // Each connection gets a strand of its own: its reads, writes and timers never run at once.
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            link->note_error(std::string(kAcceptFailed) + ec.message());
            co_await async::sleep_for(link->options_.accept_retry_pause);
            continue;
        }
        std::make_shared<LinkSession>(link, tcp::socket(std::move(socket)))->run();
    }
}

BrowserLinkStatus BrowserLink::status() const {
    std::lock_guard guard(mutex_);
    return status_of(state_);
}

BrowserLinkPairing BrowserLink::pairing() const {
    std::lock_guard guard(mutex_);
    return BrowserLinkPairing{pairing_token_, state_.port};
}

void BrowserLink::recording_started(std::string recording_id, std::int64_t started_at_utc_ms) {
    const AppMessage message = RecordingState{"started", recording_id, started_at_utc_ms};
    {
        std::lock_guard guard(mutex_);
        state_.recording = ActiveRecording{std::move(recording_id), started_at_utc_ms};
        state_.turns_ingested = 0;
        state_.seen_turn_ids.clear();
    }
    broadcast(message);
    publish_status();
}

void BrowserLink::recording_stopped() {
    std::optional<ActiveRecording> ended;
    {
        std::lock_guard guard(mutex_);
        ended = std::exchange(state_.recording, std::nullopt);
    }
    if (ended) broadcast(RecordingState{"stopped", std::move(ended->id), ended->started_at_utc_ms});
    publish_status();
}

void BrowserLink::note_error(std::string message) {
    {
        std::lock_guard guard(mutex_);
        state_.last_error = std::move(message);
    }
    publish_status();
}

void BrowserLink::publish_status() const {
    const nlohmann::json payload(to_json(status()));
    try {
        app_->emit_all(kStatusEvent, payload);
    } catch (...) {
        // A status that cannot be delivered is dropped; the next change sends a newer one.
    }
}

// Frames after the hello are taken and ignored until the caption feed acts on them.
async::Task<Status> BrowserLink::route(std::string /*text*/) { co_return Status{}; }

std::uint64_t BrowserLink::register_client(QueueSender sender) {
    std::uint64_t id;
    {
        std::lock_guard guard(mutex_);
        id = state_.next_client_id++;
        state_.clients.emplace(id, std::move(sender));
        state_.last_error.reset();
    }
    publish_status();
    return id;
}

void BrowserLink::unregister_client(std::uint64_t id) {
    decltype(state_.clients)::node_type removed;  // closes that queue once the lock is released
    {
        std::lock_guard guard(mutex_);
        removed = state_.clients.extract(id);
    }
    removed = {};
    publish_status();
}

void BrowserLink::send_to(std::uint64_t id, const AppMessage &message) {
    std::string text = write_app_message(message);
    std::lock_guard guard(mutex_);
    auto found = state_.clients.find(id);
    if (found != state_.clients.end()) (void)found->second.send(std::move(text));
}

void BrowserLink::broadcast(const AppMessage &message) {
    const std::string text = write_app_message(message);
    std::lock_guard guard(mutex_);
    std::erase_if(state_.clients, [&](const auto &client) { return !client.second.send(text); });
}

AppMessage BrowserLink::welcome() const {
    Welcome welcome;
    std::lock_guard guard(mutex_);
    if (state_.recording) welcome.recording = RecordingSnapshot{state_.recording->id, state_.recording->started_at_utc_ms};
    return welcome;
}

bool BrowserLink::pairing_token_matches(std::string_view presented) const {
    return browser_link::pairing_token_matches(presented, pairing_token_);
}

}  // namespace quorix::browser_link
