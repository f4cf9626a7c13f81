// The fake's server: one acceptor and one Session per connection on the fake's own thread. A session reads a
// request, logs it, picks its answer and writes it by hand (head, then the body in pieces), so that an answer
// can pause, misstate its length or break off exactly where a test wants it to.
#include "fake_workspace/fake_workspace.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "fake_workspace/default_service.h"
#include "net/http_status.h"

namespace quorix::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The most body bytes put into one write; a pause or a drop point can make a piece shorter.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A Gate cannot notify anyone, so a paused session looks at it again at this interval.
constexpr std::chrono::milliseconds kGatePoll{5};
// 64 MiB. A larger body makes the read fail, and the connection then ends with the request neither
// logged nor answered.
constexpr std::uint64_t kRequestBodyLimit = 64ull << 20;

using Route = std::pair<std::string, std::string>;  // method, path

}  // namespace

// Shared by the test's threads and the server thread. The mutex guards log, queued and standing;
// port, origin, options and defaults are set before the server thread starts and are not
// reassigned afterwards. Sessions keep a plain reference to this object, so it must outlive the
// io_context's run.
struct FakeWorkspace::State {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;
    std::string origin;
    Options options;
    std::unique_ptr<DefaultService> defaults;

    mutable std::mutex mutex;
    mutable std::condition_variable logged;
    std::vector<LoggedRequest> log;
    std::map<Route, std::deque<Answer>> queued;
    std::map<Route, Answer> standing;

    void record(const LoggedRequest &request);
    Answer choose(const LoggedRequest &request);
    void do_accept();
};

namespace {

// One client connection, handled as a chain of asynchronous steps with one step pending at a time.
// Each pending handler holds a shared_ptr to the session; a step that returns without starting
// another lets the session be destroyed, which closes the socket. All steps run on the server
// thread, so the members need no lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, FakeWorkspace::State &state)
        : state_(state), stream_(std::move(socket), state.tls), timer_(state.io) {}

    void start() { do_handshake(); }

private:
    void do_handshake() {
        stream_.async_handshake(asio::ssl::stream_base::server,
                                [self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
    }
    void on_handshake(beast::error_code ec) {
        if (!ec) do_read_request();
    }

    void do_read_request() {
        // A parser serves a single message, so each request on a kept-alive connection gets a new
        // one; buffer_ stays, because it may already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(kRequestBodyLimit);
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read_request(ec);
        });
    }
    void on_read_request(beast::error_code ec) {
        if (ec) return;  // the client went away (or sent no HTTP)
        const auto &message = parser_->get();
        LoggedRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto &field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = message.body();
        keep_alive_ = message.keep_alive();
        // Logged before the answer is chosen or any pause begins, so a test can wait for the
        // request and then open the gate that holds its answer.
        state_.record(request);
        answer_ = state_.choose(request);
        // Progress of the previous answer on this connection must not carry over into this one.
        body_sent_ = 0;
        mid_body_done_ = false;
        if (answer_.before_headers) {
            do_pause(*answer_.before_headers, &Session::do_write_head);
        } else {
            do_write_head();
        }
    }

    // Waits for the pause's delay, then for its gate, then goes on with `next`.
    void do_pause(const Pause &pause, void (Session::*next)()) {
        // Kept in a member because on_pause needs the gate again at each poll, after this call has
        // returned.
        pause_ = pause;
        next_ = next;
        timer_.expires_after(pause.delay);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) { self->on_pause(ec); });
    }
    void on_pause(beast::error_code ec) {
        if (ec) return;
        // The timer is armed again rather than blocking here, since a blocked handler would stop
        // every other connection on this thread. A gate opened during the delay lets the answer go
        // on as soon as the delay ends.
        if (pause_.gate && !pause_.gate->is_open()) {
            timer_.expires_after(kGatePoll);
            timer_.async_wait([self = shared_from_this()](beast::error_code e) { self->on_pause(e); });
            return;
        }
        (this->*next_)();
    }

    void do_write_head() {
        // Checked after the before_headers pause, so a test can combine the two: the client waits
        // first and then loses the connection.
        if (answer_.drop_instead_of_answer) return drop();
        body_size_ = answer_.body_file.empty() ? answer_.body.size() : std::filesystem::file_size(answer_.body_file);
        if (!answer_.body_file.empty()) file_.open(answer_.body_file, std::ios::binary);

        const auto phrase = net::reason_phrase(answer_.status);
        std::ostringstream head;
        head << "HTTP/1.1 " << answer_.status << ' ' << (phrase ? *phrase : "Unknown") << "\r\n";
        for (const auto &[name, value] : answer_.headers) head << name << ": " << value << "\r\n";
        switch (answer_.framing) {
        case Answer::Framing::Length:
            // Only this framing uses declared_length. With a 5-byte body and a declared length of
            // 9 the head promises 9, and on_answered deals with the difference.
            head << "Content-Length: " << answer_.declared_length.value_or(body_size_) << "\r\n";
            break;
        case Answer::Framing::Chunked: head << "Transfer-Encoding: chunked\r\n"; break;
        case Answer::Framing::UntilClose: head << "Connection: close\r\n"; break;
        }
        head << "\r\n";
        // async_write does not copy its buffer, so the bytes must live in a member until the
        // handler runs; a local string would be gone by then.
        out_ = head.str();
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write_head(ec); });
    }
    void on_write_head(beast::error_code ec) {
        if (!ec) do_write_body();
    }

    // Sends one piece per call and is entered again from on_write_body and after the mid-body
    // pause. The order of the checks matters: a drop at the same offset as the pause wins, and a
    // pause placed exactly at the body's end still happens before the body is finished. Offsets
    // beyond the body's size never take effect.
    void do_write_body() {
        if (answer_.drop_after_body_bytes && body_sent_ >= *answer_.drop_after_body_bytes) return drop();
        if (answer_.mid_body && !mid_body_done_ && body_sent_ >= answer_.mid_body_at) {
            // Set before pausing, because the pause comes back to this method with body_sent_
            // unchanged and would otherwise pause again without end.
            mid_body_done_ = true;
            return do_pause(*answer_.mid_body, &Session::do_write_body);
        }
        if (body_sent_ >= body_size_) return do_end_body();

        // Pieces are cut so that a pause or drop falls on its exact byte. A body of 100000 bytes
        // with mid_body_at 70000 goes out as 65536 and 4464 bytes, pauses, then sends 30000. The
        // checks above have already handled offsets that were reached, so the subtractions cannot
        // wrap and a piece is never empty.
        std::uint64_t piece = std::min<std::uint64_t>(kPieceBytes, body_size_ - body_sent_);
        if (answer_.mid_body && !mid_body_done_) piece = std::min(piece, answer_.mid_body_at - body_sent_);
        if (answer_.drop_after_body_bytes) piece = std::min(piece, *answer_.drop_after_body_bytes - body_sent_);
        std::string bytes;
        if (answer_.body_file.empty()) {
            bytes = answer_.body.substr(body_sent_, piece);
        } else {
            bytes.resize(piece);
            file_.read(bytes.data(), static_cast<std::streamsize>(piece));
        }
        // Counts body bytes only; with chunked framing out_ is longer than this, so its size must
        // not be added to body_sent_.
        piece_ = piece;
        if (answer_.framing == Answer::Framing::Chunked) {
            std::ostringstream size;
            // A chunk starts with its size in hexadecimal: a full piece of 65536 bytes is
            // announced as 10000. A chunk of size zero would end the body early.
            size << std::hex << bytes.size() << "\r\n";
            out_ = size.str() + bytes + "\r\n";
        } else {
            out_ = std::move(bytes);
        }
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write_body(ec); });
    }
    void on_write_body(beast::error_code ec) {
        if (ec) return;
        body_sent_ += piece_;
        do_write_body();
    }

    void do_end_body() {
        if (answer_.framing == Answer::Framing::Chunked) {
            // The zero-size chunk tells the client that a chunked body is complete; dropping at
            // the body's last byte leaves it out.
            out_ = "0\r\n\r\n";
            asio::async_write(stream_, asio::buffer(out_),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (!ec) self->on_answered();
                              });
            return;
        }
        on_answered();
    }
    void on_answered() {
        // Closed here so that the next answer on this connection can open its own file.
        file_.close();
        // A connection whose length was misstated cannot be used again. If 3 bytes were declared
        // and 5 sent, the client would take the last 2 for the start of the next answer.
        const bool wrong_length = answer_.framing == Answer::Framing::Length && answer_.declared_length &&
                                  *answer_.declared_length != body_size_;
        if (wrong_length) return drop();  // the client is left waiting for bytes that never come
        if (answer_.framing == Answer::Framing::UntilClose || !keep_alive_) return do_close();
        do_read_request();
    }

    // Ends the connection the orderly way: TLS close_notify, then the socket.
    void do_close() {
        // The result is ignored because the socket is closed either way, even when the client has
        // already gone.
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->drop(); });
    }
    // Ends the connection abruptly, without a TLS goodbye.
    void drop() {
        beast::error_code ignored;
        stream_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.next_layer().close(ignored);
        timer_.cancel();
    }

    FakeWorkspace::State &state_;
    asio::ssl::stream<tcp::socket> stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool keep_alive_ = true;
    Answer answer_;
    std::ifstream file_;
    std::uint64_t body_size_ = 0;
    std::uint64_t body_sent_ = 0;
    std::uint64_t piece_ = 0;
    bool mid_body_done_ = false;
    Pause pause_;
    void (Session::*next_)() = nullptr;
    std::string out_;
};

}  // namespace

// The log file is written under the lock and closed at the end of the statement, so its lines
// follow the order of the log and can be read by the time the client has its answer.
void FakeWorkspace::State::record(const LoggedRequest &request) {
    std::lock_guard lock(mutex);
    log.push_back(request);
    if (!options.log_file.empty()) {
        nlohmann::json line = {{"method", request.method}, {"target", request.target}, {"body", request.body}};
        // An array of [name, value] pairs, not an object, so that repeated headers and their order
        // survive.
        line["headers"] = nlohmann::json::array();
        for (const auto &[name, value] : request.headers) line["headers"].push_back({name, value});
        // The replace handler puts a substitute character in place of invalid UTF-8; with the
        // default handler dump would throw on a binary body.
        std::ofstream(options.log_file, std::ios::app)
            << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    logged.notify_all();
}

// The route leaves out the query, so /hello?x=1 finds answers set for /hello, while the method
// must match exactly, including case.
Answer FakeWorkspace::State::choose(const LoggedRequest &request) {
    const Route route{request.method, request.path()};
    {
        std::lock_guard lock(mutex);
        // A used-up queue stays in the map as an empty deque, hence the second test before falling
        // through to the standing answer.
        if (auto found = queued.find(route); found != queued.end() && !found->second.empty()) {
            Answer answer = std::move(found->second.front());
            found->second.pop_front();
            return answer;
        }
        if (auto found = standing.find(route); found != standing.end()) return found->second;
    }
    if (auto answer = defaults->answer(request)) return *answer;
    return Answer::json(404, R"({"error":"not found"})");
}

// Accepts one connection, then queues the next accept. This pending accept is also what keeps
// io.run() from running out of work while no client is connected.
void FakeWorkspace::State::do_accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // the acceptor was closed
        std::make_shared<Session>(std::move(socket), *this)->start();
        do_accept();
    });
}

FakeWorkspace::FakeWorkspace(const TestAuthority &authority, Options options) : state_(std::make_shared<State>()) {
    State &s = *state_;
    s.options = std::move(options);
    s.tls.use_certificate_chain_file(authority.cert_file.string());
    s.tls.use_private_key_file(authority.key_file.string(), asio::ssl::context::pem);
    // Port 0 lets the system pick a free one, which is known only after bind and is read back from
    // the acceptor below.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    s.origin = "https://127.0.0.1:" + std::to_string(s.port);
    s.defaults = std::make_unique<DefaultService>(s.origin);
    // Must come before the thread starts, since run() returns at once when nothing is pending. The
    // socket already listens, so a client may connect as soon as the constructor returns.
    s.do_accept();
    s.thread = std::thread([&s] { s.io.run(); });
}

// Stopping does not wait for sessions, so an answer held at a closed gate cannot delay the end.
// The join must finish before the state is released, because the thread uses it through a plain
// reference.
FakeWorkspace::~FakeWorkspace() {
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t FakeWorkspace::port() const { return state_->port; }

std::string FakeWorkspace::origin() const { return state_->origin; }

// Calls for the same route add to the end of its queue. Each use gets a copy of the answer, but
// the copies share a Gate, so opening it once releases them all. A times of zero or less queues
// nothing.
void FakeWorkspace::script(std::string method, std::string path, Answer answer, int times) {
    std::lock_guard lock(state_->mutex);
    auto &queue = state_->queued[{std::move(method), std::move(path)}];
    for (int i = 0; i < times; ++i) queue.push_back(answer);
}

// Replaces an earlier standing answer for the route.
void FakeWorkspace::always(std::string method, std::string path, Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->standing[{std::move(method), std::move(path)}] = std::move(answer);
}

std::vector<LoggedRequest> FakeWorkspace::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// A true result means the requests were logged, not that their answers were sent.
bool FakeWorkspace::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->logged.wait_for(lock, limit, [&] { return state_->log.size() >= count; });
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        // This form of std::equal also compares the lengths, so a name that is only a prefix does
        // not match. The unsigned char parameters keep tolower away from negative values, for
        // which it is undefined.
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                       [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
            return value;
        }
    }
    return std::nullopt;
}

// Without a '?' find gives npos and substr returns the whole target.
std::string LoggedRequest::path() const { return target.substr(0, target.find('?')); }

Answer Answer::json(int status, std::string body) {
    Answer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = std::move(body);
    return answer;
}

// For example, data {"a":1} becomes the body {"data":{"a":1}}.
Answer Answer::envelope(const nlohmann::json &data, int status) {
    return json(status, nlohmann::json{{"data", data}}.dump());
}

Answer Answer::empty(int status) {
    Answer answer;
    answer.status = status;
    return answer;
}

}  // namespace quorix::testing
