// The desktop's HTTP client: libcurl transfers awaited by tasks of the shared asynchronous runtime.
//
// Every caller of an outside service goes through this one layer (the account API, transcript filing, the
// model download, the runtime's loopback session check), each with its own options. A client owns one thread
// that drives all of its transfers through a libcurl multi handle, so no request ever holds a thread of the
// runtime, and any number of requests may be in flight at once over shared connections.
//
// A request completes in two steps. `send` answers as soon as the headers of the final response are in, so the
// caller judges the status and the declared length first; the body flows only while the caller reads it (the
// transfer is paused otherwise), and a response dropped unread ends its transfer there. Reading stops as soon
// as more than the caller's limit has arrived.
//
// What the client never does: follow a redirect unless asked, send a User-Agent unless given one, decode a
// content encoding, or print anything (libcurl's verbose output stays off, and every fault text comes from its
// error buffer), so a bearer token can only ever travel in the header it was put in. Trust comes from the file
// named by SSL_CERT_FILE when that is set (read once, when the client is made), else from the system's
// certificates; the proxy comes from the environment, but a request to this machine never goes through one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async_runtime/runtime.h"
#include "base/result.h"

namespace quorix::http {

struct Header {
    std::string name;
    std::string value;
};

// The value of the first header of that name (ASCII case-insensitive).
std::optional<std::string> find_header(const std::vector<Header> &headers, std::string_view name);

// "Authorization: Bearer {token}".
Header bearer(std::string_view token);
// "Content-Type: application/json".
Header json_content_type();

enum class ProxyUse {
    EnvironmentExceptLoopback,  // http_proxy / https_proxy / no_proxy, plus loopback always direct
    Never,                      // always direct, whatever the environment says
};

struct ClientOptions {
    // From the start of connecting until the whole body has been read; zero: no limit.
    std::chrono::milliseconds total_timeout{0};
    // Until the connection is up, TLS included; zero: libcurl's default.
    std::chrono::milliseconds connect_timeout{0};
    // A transfer that moves no byte for this long fails; time the reader spends away does not count. Zero: none.
    std::chrono::milliseconds stall_limit{0};
    // Redirects that are followed; zero: a redirect is an answer like any other.
    long max_redirects = 0;
    // The User-Agent header; empty: none is sent.
    std::string user_agent{};
    // Plain http (also for redirects); otherwise https only.
    bool allow_plain_http = false;
    ProxyUse proxy = ProxyUse::EnvironmentExceptLoopback;
};

struct Request {
    std::string method = "GET";
    std::string url{};
    std::vector<Header> headers{};
    // Sent as given; absent: no body (a POST then carries "Content-Length: 0").
    std::optional<std::string> body{};
};

struct Transfer;
class TransferLoop;

// Why a body could not be read whole.
struct BodyError {
    enum class Kind { TooLarge, Failed };
    Kind kind;
    std::string description;  // the client's description of the fault (Failed only)
};

// The final response of one request, its headers in. Move-only; dropping it ends a transfer still running.
class Response {
public:
    Response(std::shared_ptr<TransferLoop> loop, std::shared_ptr<Transfer> transfer);
    Response(Response &&) noexcept = default;
    Response &operator=(Response &&) noexcept;
    ~Response();

    long status() const { return status_; }
    // The header lines of the final response, in order, values as sent (surrounding blanks removed).
    const std::vector<Header> &headers() const { return headers_; }
    // The first header of that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const { return find_header(headers_, name); }
    // The declared Content-Length; none for a chunked body or one that ends with the connection.
    std::optional<std::uint64_t> content_length() const { return content_length_; }

    // The next piece of the body; none at its end; the client's description of the fault when it broke off.
    async::Task<Result<std::optional<std::string>>> next_chunk();
    // The whole body, or TooLarge as soon as more than `limit` bytes have arrived (the transfer then ends).
    async::Task<Result<std::string, BodyError>> read_to_end(std::size_t limit);

private:
    void abandon();

    std::shared_ptr<TransferLoop> loop_;
    std::shared_ptr<Transfer> transfer_;
    long status_ = 0;
    std::vector<Header> headers_;
    std::optional<std::uint64_t> content_length_;
};

class Client {
public:
    // A client with these options, or the description of why none could be made.
    static Result<Client> create(const ClientOptions &options);

    // Sends the request; answers when the final response's headers are in, or with the client's description
    // of why no response came (connection, TLS, time limit, refused scheme).
    async::Task<Result<Response>> send(Request request) const;

private:
    explicit Client(std::shared_ptr<TransferLoop> loop) : loop_(std::move(loop)) {}
    std::shared_ptr<TransferLoop> loop_;
};

// "{code} {reason phrase}", or "{code} <unknown status code>" for a code without a standard phrase.
std::string status_text(long code);

}  // namespace quorix::http
