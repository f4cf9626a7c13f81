#include "computer_service/http_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>

#include "computer_service/ascii.h"
#include "computer_service/requests.h"

namespace quorix::computer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::string_view kEndOfHead = "\r\n\r\n";
// After an answer given before the request was read whole, what the client still sends is read and dropped
// for a while, so that closing does not reset the connection under the answer.
constexpr std::size_t kMaxDrainBytes = 8 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);

std::string_view buffered(const beast::flat_buffer &buffer) {
    return {static_cast<const char *>(buffer.data().data()), buffer.size()};
}

}  // namespace

std::optional<std::string> first_field_value(std::string_view head, std::string_view name) {
    std::size_t line_start = head.find("\r\n");  // past the request line
    while (line_start != std::string_view::npos) {
        line_start += 2;
        const std::size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos || line_end == line_start) break;
        const std::string_view line = head.substr(line_start, line_end - line_start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), name)) {
            std::size_t value_start = line_start + colon + 1;
            while (value_start < line_end && (head[value_start] == ' ' || head[value_start] == '\t')) ++value_start;
            std::size_t value_end = line_end;
            // Continuation lines (obsolete folding) belong to the value, line breaks included.
            while (value_end + 2 < head.size() && (head[value_end + 2] == ' ' || head[value_end + 2] == '\t')) {
                const std::size_t next = head.find("\r\n", value_end + 2);
                if (next == std::string_view::npos) break;
                value_end = next;
            }
            return std::string(head.substr(value_start, value_end - value_start));
        }
        line_start = line_end;
    }
    return std::nullopt;
}

HttpSession::HttpSession(asio::ip::tcp::socket socket, std::shared_ptr<ServerCore> core)
    : socket_(std::move(socket)), core_(std::move(core)), linger_(socket_.get_executor()) {}

void HttpSession::start() {
    asio::post(socket_.get_executor(), beast::bind_front_handler(&HttpSession::do_read_head, shared_from_this()));
}

void HttpSession::shutdown() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        if (self->phase_ == Phase::ReadingHead && self->buffer_.size() == 0) self->close_now();
    });
}

void HttpSession::do_read_head() {
    phase_ = Phase::ReadingHead;
    const std::string_view pending = buffered(buffer_);
    if (const auto end = pending.find(kEndOfHead); end != std::string_view::npos) {
        on_head(end + kEndOfHead.size());
        return;
    }
    if (pending.empty() && core_->stopping) {
        close_now();
        return;
    }
    if (pending.size() > kMaxHeadBytes) {
        answer_before_body(empty_answer(431));
        return;
    }
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            beast::bind_front_handler(&HttpSession::on_read_head, shared_from_this()));
}

void HttpSession::on_read_head(beast::error_code ec, std::size_t bytes) {
    if (ec) {
        close_now();
        return;
    }
    buffer_.commit(bytes);
    do_read_head();
}

void HttpSession::on_head(std::size_t head_size) {
    const std::string_view raw_head = buffered(buffer_).substr(0, head_size);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes + 1));
    parser_->body_limit(boost::none);  // each route sets its own once it is known
    beast::error_code ec;
    const std::size_t used = parser_->put(asio::buffer(raw_head.data(), raw_head.size()), ec);
    if (ec || !parser_->is_header_done()) {
        answer_before_body(empty_answer(400));
        return;
    }
    const auto &request = parser_->get();
    head_ = RequestHead{};
    head_.method = std::string(request.method_string());
    const std::string_view target = request.target();
    head_.path = std::string(target.substr(0, target.find('?')));
    head_.authorization = first_field_value(raw_head, "authorization");
    if (auto type = request.find(http::field::content_type); type != request.end())
        head_.content_type = std::string(type->value());
    version_ = request.version();
    keep_alive_ = request.keep_alive();
    buffer_.consume(used);

    auto routed = core_->router->route(head_);
    if (auto *answer = std::get_if<Answer>(&routed)) {
        answer_before_body(std::move(*answer));
        return;
    }
    route_ = std::get<const Route *>(routed);
    if (!route_->reads_body) {
        // A body sent with a request that takes none is not read; the connection closes after the answer.
        unread_input_ = !parser_->is_done();
        do_handle();
        return;
    }
    if (auto length = parser_->content_length(); length && *length > kMaxBodyBytes) {
        answer_before_body(body_too_large());
        return;
    }
    parser_->body_limit(kMaxBodyBytes);
    do_read_body();
}

void HttpSession::do_read_body() {
    phase_ = Phase::ReadingBody;
    http::async_read(socket_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read_body, shared_from_this()));
}

void HttpSession::on_read_body(beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit) {
        answer_before_body(body_too_large());
        return;
    }
    if (ec) {
        answer_before_body(body_not_buffered(ec.message()));
        return;
    }
    do_handle();
}

void HttpSession::do_handle() {
    phase_ = Phase::Handling;
    std::string body = std::move(parser_->get().body());
    asio::co_spawn(socket_.get_executor(), core_->router->handle(*route_, head_, std::move(body)),
                   beast::bind_front_handler(&HttpSession::on_handle, shared_from_this()));
}

void HttpSession::on_handle(std::exception_ptr failure, Answer answer) {
    if (failure) answer = plain_answer(500, "the request handler stopped");
    do_write(std::move(answer));
}

void HttpSession::answer_before_body(Answer answer) {
    unread_input_ = !parser_ || !parser_->is_done();
    do_write(std::move(answer));
}

void HttpSession::do_write(Answer answer) {
    phase_ = Phase::Writing;
    response_.emplace(static_cast<http::status>(answer.status), version_);
    if (!answer.content_type.empty()) response_->set(http::field::content_type, answer.content_type);
    if (answer.no_store) response_->set(http::field::cache_control, "no-store");
    if (!answer.allow.empty()) response_->set(http::field::allow, answer.allow);
    response_->body() = std::move(answer.body);
    response_->keep_alive(keep_alive_ && !unread_input_ && !core_->stopping);
    response_->prepare_payload();
    http::async_write(socket_, *response_, beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
}

void HttpSession::on_write(beast::error_code ec, std::size_t) {
    if (ec) {
        close_now();
        return;
    }
    if (!response_->keep_alive() || core_->stopping) {
        do_close();
        return;
    }
    response_.reset();
    parser_.reset();
    route_ = nullptr;
    do_read_head();
}

void HttpSession::do_close() {
    phase_ = Phase::Closing;
    beast::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (!unread_input_) {
        close_now();
        return;
    }
    drain_budget_ = kMaxDrainBytes;
    linger_.expires_after(kLingerTime);
    linger_.async_wait([self = shared_from_this()](beast::error_code) { self->close_now(); });
    do_drain();
}

void HttpSession::do_drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            beast::bind_front_handler(&HttpSession::on_drain, shared_from_this()));
}

void HttpSession::on_drain(beast::error_code ec, std::size_t bytes) {
    if (ec || bytes >= drain_budget_) {
        close_now();
        return;
    }
    drain_budget_ -= bytes;
    do_drain();
}

void HttpSession::close_now() {
    phase_ = Phase::Closing;
    linger_.cancel();
    beast::error_code ignored;
    socket_.close(ignored);
}

}  // namespace quorix::computer
