/*
 * Runs one connection as a chain of asynchronous steps: read a request, open the file on the
 * blocking pool, write the header, then alternate file reads and socket writes until remaining_ is
 * zero. One operation is outstanding at a time and each handler holds a shared_ptr to the session,
 * so the members need no lock and live as long as a step is pending. finish_answer either loops
 * back to reading or closes; errors go through fail.
 */
#include "media_server/media_session.h"

#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <variant>

#include "media_server/byte_range.h"

namespace quorix::media {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

MediaSession::MediaSession(asio::ip::tcp::socket socket, std::shared_ptr<const SessionContext> context)
    : stream_(std::move(socket)), context_(std::move(context)) {}

void MediaSession::start() {
    // The session may be started from another strand, so the first step is moved onto its own.
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&MediaSession::do_read_request, shared_from_this()));
}

void MediaSession::do_read_request() {
    // A parser serves one message only, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&MediaSession::on_read_request, shared_from_this()));
}

void MediaSession::on_read_request(beast::error_code ec, std::size_t) {
    // The client closed between requests, which is a normal end and is not logged.
    if (ec == http::error::end_of_stream) return close();
    if (ec) return fail(ec, "read");
    const auto &request = parser_->get();
    if (request.method() != http::verb::get && request.method() != http::verb::head) return answer_not_found();
    do_open_file();
}

void MediaSession::do_open_file() {
    // Copied into a string that the handler owns, so the pool thread does not read the parser.
    std::string target(parser_->get().target());
    asio::post(context_->blocking, [self = shared_from_this(), target = std::move(target)]() mutable {
        std::optional<AssetFile> file = open_asset(target, self->context_->token, self->context_->scope_folder);
        // Back to the strand before any member is changed; the pool thread only reads context_,
        // which is constant.
        asio::post(self->stream_.get_executor(), [self, file = std::move(file)]() mutable {
            self->on_open_file(std::move(file));
        });
    });
}

void MediaSession::on_open_file(std::optional<AssetFile> file) {
    if (!file) return answer_not_found();
    const auto &request = parser_->get();
    const std::uint64_t size = file->size();
    RangeChoice choice = choose_range(request[http::field::range], size);
    if (std::holds_alternative<Unsatisfiable>(choice)) {
        // remaining_ is not set here: it is already zero, because an earlier answer on this
        // connection finished only once it had reached zero.
        start_response(http::status::range_not_satisfiable, 0);
        response_.set(http::field::content_range, "bytes */" + std::to_string(size));
        return do_write_header();
    }
    if (const ByteRange *range = std::get_if<ByteRange>(&choice)) {
        offset_ = range->first;
        // Both ends are inclusive, hence the + 1: 100-199 of 1000 bytes gives offset_ 100,
        // remaining_ 100 and "bytes 100-199/1000".
        remaining_ = range->last - range->first + 1;
        start_response(http::status::partial_content, remaining_);
        response_.set(http::field::content_range, "bytes " + std::to_string(range->first) + "-" +
                                                      std::to_string(range->last) + "/" + std::to_string(size));
    } else {
        offset_ = 0;
        remaining_ = size;
        start_response(http::status::ok, remaining_);
    }
    response_.set(http::field::content_type, file->content_type());
    if (request.method() == http::verb::head) {
        // HEAD keeps the Content-Length set above but sends no bytes. The file is not stored, so
        // its descriptor closes when this function returns.
        remaining_ = 0;
    } else {
        file_.emplace(std::move(*file));
    }
    do_write_header();
}

void MediaSession::start_response(http::status status, std::uint64_t content_length) {
    // A new Response drops the fields of the previous answer, such as its Content-Range.
    response_ = Response(status, parser_->get().version());
    response_.set(http::field::accept_ranges, "bytes");
    response_.set(http::field::cache_control, "no-store");
    // Set by hand: the empty body type would otherwise announce no content.
    response_.set(http::field::content_length, std::to_string(content_length));
    response_.keep_alive(parser_->get().keep_alive());
}

void MediaSession::answer_not_found() {
    remaining_ = 0;
    start_response(http::status::not_found, 0);
    do_write_header();
}

void MediaSession::do_write_header() {
    // The serializer refers to response_ without copying it, so response_ must not be replaced
    // until finish_answer has reset the serializer.
    serializer_.emplace(response_);
    http::async_write_header(stream_, *serializer_,
                             beast::bind_front_handler(&MediaSession::on_write_header, shared_from_this()));
}

void MediaSession::on_write_header(beast::error_code ec, std::size_t) {
    if (ec) return fail(ec, "write header");
    // Covers 404, 416, HEAD and an empty file; file_ may be unset in these cases, so do_read_chunk
    // must not run.
    if (remaining_ == 0) return finish_answer();
    do_read_chunk();
}

void MediaSession::do_read_chunk() {
    // With 256 KiB chunks a 614400-byte file is read as 262144, 262144 and 90112 bytes. Comparing
    // before the cast keeps a large remaining_ from being cut where size_t is narrower.
    const std::size_t count = remaining_ < context_->chunk_size ? static_cast<std::size_t>(remaining_)
                                                                 : context_->chunk_size;
    chunk_.resize(count);
    asio::post(context_->blocking, [self = shared_from_this(), count]() {
        // pread takes the position explicitly. The pool thread may use chunk_, file_ and offset_
        // because the strand starts no other step until the result is posted back.
        ssize_t got = ::pread(self->file_->fd(), self->chunk_.data(), count, static_cast<off_t>(self->offset_));
        // errno belongs to the thread, so it is saved here and passed on as a value.
        int error = got < 0 ? errno : 0;
        asio::post(self->stream_.get_executor(), [self, got, error]() { self->on_read_chunk(got, error); });
    });
}

void MediaSession::on_read_chunk(ssize_t count, int error) {
    // An interrupted read moved nothing and offset_ is unchanged, so the same piece is simply read
    // again.
    if (count < 0 && error == EINTR) return do_read_chunk();
    // The header promised these bytes: a file that shrank or failed leaves the answer short, so the
    // connection ends and the client sees it incomplete.
    if (count <= 0) return fail(beast::error_code(count < 0 ? error : EIO, beast::system_category()), "read file");
    // A read may return less than was asked for; only those bytes are sent, and the next read
    // continues after them.
    do_write_chunk(static_cast<std::size_t>(count));
}

void MediaSession::do_write_chunk(std::size_t count) {
    asio::async_write(stream_, asio::buffer(chunk_.data(), count),
                      beast::bind_front_handler(&MediaSession::on_write_chunk, shared_from_this()));
}

void MediaSession::on_write_chunk(beast::error_code ec, std::size_t written) {
    if (ec) return fail(ec, "write");
    offset_ += written;
    remaining_ -= written;
    if (remaining_ > 0) return do_read_chunk();
    finish_answer();
}

// Reached only with remaining_ at zero, so the client has the full promised length and the
// connection can carry another request.
void MediaSession::finish_answer() {
    file_.reset();
    serializer_.reset();
    if (!response_.keep_alive()) return close();
    do_read_request();
}

void MediaSession::fail(beast::error_code ec, std::string_view where) {
    // A client that goes away mid-answer (a seeking media player does so all the time) is normal.
    if (ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
        ec != asio::error::broken_pipe && ec != beast::error::timeout) {
        std::fprintf(stderr, "quorix: media server: %.*s: %s\n", static_cast<int>(where.size()), where.data(),
                     ec.message().c_str());
    }
    close();
}

void MediaSession::close() {
    // Releases the descriptor at once instead of waiting for the last handler to drop the session.
    // Socket errors are ignored, as the peer may already be gone.
    file_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
}

}  // namespace quorix::media
