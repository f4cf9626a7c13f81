/*
 * Opens a loopback listener and starts a MediaSession for each accepted connection. The Listener
 * is shared between the MediaServer and its pending accept, so it can outlive the server object
 * until that accept has completed. After setup the acceptor is used only on its own strand, which
 * is why start and stop post their work there. Sessions share one constant SessionContext and do
 * not depend on the Listener.
 */
#include "media_server/media_server.h"

#include <openssl/rand.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <utility>

#include "media_server/media_session.h"

namespace quorix::media {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct MediaServer::Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::any_io_executor io, std::shared_ptr<const SessionContext> shared)
        : io(std::move(io)), acceptor(asio::make_strand(this->io)), context(std::move(shared)) {}

    void do_accept() {
        // Each connection gets a strand of its own, so sessions run in parallel while the steps of
        // one never overlap.
        acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](boost::system::error_code ec,
                                                                                 tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

    void on_accept(boost::system::error_code ec, tcp::socket socket) {
        // Closing the acceptor completes the pending accept; returning here without a new one
        // releases the handler's hold on the Listener.
        if (!acceptor.is_open()) return;
        if (!ec) std::make_shared<MediaSession>(std::move(socket), context)->start();
        do_accept();
    }

    // Must stay declared before acceptor: members are initialised in this order, and the
    // acceptor's strand is made from this->io.
    asio::any_io_executor io;
    tcp::acceptor acceptor;
    std::shared_ptr<const SessionContext> context;
};

namespace {

// 32 random bytes become 64 lower-case hex digits, high half first (0xa7 gives "a7"), so the token
// needs no escaping in an address.
Result<std::string> make_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return fail("Could not start the media server: no random token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0xf];
    }
    return token;
}

}  // namespace

Result<std::shared_ptr<MediaServer>> MediaServer::start(async::Runtime &runtime, MediaServerOptions options) {
    Result<std::string> token = make_token();
    if (!token) return fail(token.error());
    // A chunk size of 0 is raised to 1: a read of zero bytes returns 0, which the session treats
    // as a failed file.
    auto context = std::make_shared<SessionContext>(SessionContext{
        std::move(token).value(), std::move(options.scope_folder), options.chunk_size > 0 ? options.chunk_size : 1,
        runtime.blocking_executor()});
    auto listener = std::make_shared<Listener>(runtime.executor(), std::move(context));

    boost::system::error_code ec;
    // Port 0 lets the system choose; the real number is known only after bind, hence the
    // local_endpoint call below.
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    listener->acceptor.open(endpoint.protocol(), ec);
    if (!ec) listener->acceptor.bind(endpoint, ec);
    if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("Could not start the media server: " + ec.message());
    const std::uint16_t port = listener->acceptor.local_endpoint(ec).port();
    if (ec) return fail("Could not start the media server: " + ec.message());

    asio::post(listener->acceptor.get_executor(), [listener] { listener->do_accept(); });
    // The constructor is private, so std::make_shared cannot be used here.
    return std::shared_ptr<MediaServer>(new MediaServer(std::move(listener), port));
}

MediaServer::MediaServer(std::shared_ptr<Listener> listener, std::uint16_t port)
    : listener_(std::move(listener)), port_(port) {}

MediaServer::~MediaServer() { stop(); }

void MediaServer::stop() {
    // Captures the Listener rather than this, because the destructor also calls stop and the
    // object is gone when the handler runs. A second stop only closes a closed acceptor.
    asio::post(listener_->acceptor.get_executor(), [listener = listener_] {
        boost::system::error_code ignored;
        listener->acceptor.close(ignored);
    });
}

std::string MediaServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

const std::string &MediaServer::token() const { return listener_->context->token; }

std::string MediaServer::asset_base_url() const { return origin() + "/" + token() + "/"; }

std::string MediaServer::asset_url(const std::filesystem::path &path) const {
    // The slash is not an unreserved character, so it is encoded too: "/a b.wav" becomes
    // "%2Fa%20b.wav", the single segment that open_asset demands.
    return asset_base_url() + boost::urls::encode(path.string(), boost::urls::unreserved_chars);
}

}  // namespace quorix::media
