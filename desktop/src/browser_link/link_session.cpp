#include "browser_link/link_session.h"

#include <exception>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "browser_link/browser_link.h"
#include "browser_link/messages.h"
#include "json/strict_reader.h"

namespace quorix::browser_link {
namespace {

namespace asio = boost::asio;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr std::string_view kLoopbackHostPrefix = "127.0.0.1:";
constexpr std::string_view kExtensionOriginPrefix = "chrome-extension://";
constexpr std::size_t kExtensionIdLength = 32;
constexpr std::string_view kRejectedHello = "Invalid pairing token or schema version";
constexpr std::string_view kRejectedConnection = "An Quorix Link connection was rejected";

// A header's value when it is present and visible ASCII (tab and space allowed inside); none otherwise.
std::optional<std::string_view> visible_header(const UpgradeRequest &request, http::field field) {
    auto found = request.find(field);
    if (found == request.end()) return std::nullopt;
    std::string_view value = found->value();
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return value;
}

// An unsigned 16-bit decimal number: one optional leading "+", then at least one digit, leading zeros
// allowed, nothing else.
bool is_u16_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

bool host_allowed(std::optional<std::string_view> host) {
    // The port is not compared with ours: any loopback port number passes.
    return host && host->size() > kLoopbackHostPrefix.size() && host->starts_with(kLoopbackHostPrefix) &&
           is_u16_number(host->substr(kLoopbackHostPrefix.size()));
}

bool origin_allowed(std::optional<std::string_view> origin) {
    if (!origin || origin->size() != kExtensionOriginPrefix.size() + kExtensionIdLength ||
        !origin->starts_with(kExtensionOriginPrefix))
        return false;
    for (char c : origin->substr(kExtensionOriginPrefix.size()))
        if (c < 'a' || c > 'p') return false;
    return true;
}

}  // namespace

std::optional<HandshakeRefusal> validate_headers(const UpgradeRequest &request) {
    if (host_allowed(visible_header(request, http::field::host)) &&
        origin_allowed(visible_header(request, http::field::origin)))
        return std::nullopt;
    HandshakeRefusal refusal{http::status::forbidden, request.version()};
    refusal.body() = "forbidden";
    refusal.prepare_payload();
    return refusal;
}

LinkSession::LinkSession(std::shared_ptr<BrowserLink> link, tcp::socket socket)
    : link_(std::move(link)), ws_(std::move(socket)), hello_timer_(ws_.get_executor()),
      ping_timer_(ws_.get_executor()) {}

void LinkSession::run() {
    asio::post(ws_.get_executor(), beast::bind_front_handler(&LinkSession::do_read_upgrade, shared_from_this()));
}

// --- Opening handshake. It has no time limit of its own.

void LinkSession::do_read_upgrade() {
    http::async_read(ws_.next_layer(), buffer_, request_,
                     beast::bind_front_handler(&LinkSession::on_read_upgrade, shared_from_this()));
}

void LinkSession::on_read_upgrade(beast::error_code ec, std::size_t) {
    if (ec) return;  // a broken handshake ends the connection, nothing recorded
    if (auto refusal = validate_headers(request_)) return do_refuse(std::move(*refusal));
    do_accept();
}

void LinkSession::do_refuse(HandshakeRefusal refusal) {
    refusal_ = std::move(refusal);
    http::async_write(ws_.next_layer(), refusal_,
                      beast::bind_front_handler(&LinkSession::on_refuse, shared_from_this()));
}

void LinkSession::on_refuse(beast::error_code, std::size_t) {
    // Refused: the connection ends when the session goes.
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
}

void LinkSession::do_accept() {
    ws_.async_accept(request_, beast::bind_front_handler(&LinkSession::on_accept, shared_from_this()));
}

void LinkSession::on_accept(beast::error_code ec) {
    if (ec) return;
    do_read_hello();
}

// --- The hello: the first text frame, within the time limit. Binary frames are skipped; pings and pongs
// are answered and consumed inside the read.

void LinkSession::do_read_hello() {
    hello_timer_.expires_after(link_->options().hello_limit);
    hello_timer_.async_wait(beast::bind_front_handler(&LinkSession::on_hello_limit, shared_from_this()));
    do_read_hello_frame();
}

void LinkSession::do_read_hello_frame() {
    ws_.async_read(buffer_, beast::bind_front_handler(&LinkSession::on_read_hello, shared_from_this()));
}

void LinkSession::on_hello_limit(beast::error_code ec) {
    if (ec || hello_over_) return;
    // No hello in time: drop the connection without a word.
    hello_over_ = true;
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
}

void LinkSession::on_read_hello(beast::error_code ec, std::size_t) {
    // Closed, ended, failed or timed out before a hello: the connection ends silently.
    if (hello_over_) return;
    if (ec) {
        hello_timer_.cancel();
        return;
    }
    if (!ws_.got_text()) {
        buffer_.consume(buffer_.size());
        return do_read_hello_frame();
    }
    hello_over_ = true;
    hello_timer_.cancel();
    check_hello(take_text());
}

void LinkSession::check_hello(const std::string &text) {
    auto parsed = json::parse(text);
    if (!parsed) return;  // not JSON: dropped silently
    // The schema version is tested on the parsed object before the message is read, as for every later
    // frame: a version that is not the integer 1 (1.0, "1", 2, none) is answered as a refused hello.
    if (!has_current_schema_version(*parsed)) return do_reject();
    auto message = read_extension_message(*parsed);
    if (!message) return;  // not an extension message: dropped silently
    const auto *hello = std::get_if<Hello>(&*message);
    if (hello && link_->pairing_token_matches(hello->pairing_token)) return do_register();
    do_reject();
}

void LinkSession::do_reject() {
    out_ = write_app_message(Error{std::string(kRejectedHello)});
    ws_.text(true);
    ws_.async_write(asio::buffer(out_), beast::bind_front_handler(&LinkSession::on_reject, shared_from_this()));
}

void LinkSession::on_reject(beast::error_code, std::size_t) {
    // Whether or not the answer went out, the rejection is recorded; the socket is dropped without a close
    // frame when the session goes.
    link_->note_error(std::string(kRejectedConnection));
}

void LinkSession::do_register() {
    std::weak_ptr<LinkSession> weak = weak_from_this();
    queue_ = std::make_shared<OutgoingQueue>([weak] {
        if (auto self = weak.lock())
            asio::post(self->ws_.get_executor(), beast::bind_front_handler(&LinkSession::do_next_outgoing, self));
    });
    client_id_ = link_->register_client(QueueSender(queue_));
    link_->send_to(*client_id_, link_->welcome());
    start_writer();
    do_read_message();
}

// --- The writer. A due ping goes out before the next queued text, so a busy queue never starves pings.

void LinkSession::start_writer() {
    next_ping_ = boost::asio::steady_timer::clock_type::now() + link_->options().ping_period;
    arm_ping_timer();
    do_next_outgoing();
}

void LinkSession::do_next_outgoing() {
    if (writer_ended_ || writing_) return;
    const auto now = boost::asio::steady_timer::clock_type::now();
    if (now >= next_ping_) {
        next_ping_ += link_->options().ping_period;
        if (next_ping_ <= now) next_ping_ = now + link_->options().ping_period;  // missed ticks are not made up
        arm_ping_timer();
        return do_ping();
    }
    if (auto text = queue_->try_pop()) return do_write(std::move(*text));
    if (queue_->closed()) end_writer();
}

void LinkSession::do_write(std::string text) {
    writing_ = true;
    out_ = std::move(text);
    ws_.text(true);
    ws_.async_write(asio::buffer(out_), beast::bind_front_handler(&LinkSession::on_write, shared_from_this()));
}

void LinkSession::on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) return end_writer();
    do_next_outgoing();
}

void LinkSession::do_ping() {
    writing_ = true;
    ws_.async_ping({}, beast::bind_front_handler(&LinkSession::on_ping, shared_from_this()));
}

void LinkSession::on_ping(beast::error_code ec) { on_write(ec, 0); }

void LinkSession::arm_ping_timer() {
    ping_timer_.expires_at(next_ping_);
    ping_timer_.async_wait(beast::bind_front_handler(&LinkSession::on_ping_timer, shared_from_this()));
}

void LinkSession::on_ping_timer(beast::error_code ec) {
    if (ec) return;
    do_next_outgoing();
}

// The writer ends for good: its queue closes (so broadcasts drop the entry) and no ping is due any more.
// It never sends a close frame.
void LinkSession::end_writer() {
    writer_ended_ = true;
    if (queue_) queue_->close();
    ping_timer_.cancel();
}

// --- The message loop: one frame at a time, each routed to its end before the next is read.

void LinkSession::do_read_message() {
    ws_.async_read(buffer_, beast::bind_front_handler(&LinkSession::on_read_message, shared_from_this()));
}

void LinkSession::on_read_message(beast::error_code ec, std::size_t) {
    if (ec) return clean_up();  // a close frame, the end of the stream or a read error
    if (!ws_.got_text()) {
        buffer_.consume(buffer_.size());
        return do_read_message();
    }
    do_route(take_text());
}

void LinkSession::do_route(std::string text) {
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), link_->route(std::move(text)),
                   asio::bind_executor(ws_.get_executor(), [self](std::exception_ptr error, Status routed) {
                       if (error) return self->clean_up();
                       self->on_route(std::move(routed));
                   }));
}

void LinkSession::on_route(Status routed) {
    if (!routed) {
        link_->note_error(routed.error());
        return clean_up();
    }
    do_read_message();
}

void LinkSession::clean_up() {
    if (client_id_) link_->unregister_client(*std::exchange(client_id_, std::nullopt));
    end_writer();
}

std::string LinkSession::take_text() {
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    return text;
}

}  // namespace quorix::browser_link
