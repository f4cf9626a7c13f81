// One connection to the media server: requests read one after another, each answered by a header and then
// the file's bytes in pieces, each piece read on the blocking pool and written before the next is read.
// Every step runs on the connection's strand; a failure closes the connection in one place.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_server/asset_file.h"

namespace quorix::media {

// What every connection of one server shares, fixed when it starts.
struct SessionContext {
    std::string token;
    std::filesystem::path scope_folder;
    std::size_t chunk_size = 0;
    boost::asio::thread_pool::executor_type blocking;
};

class MediaSession : public std::enable_shared_from_this<MediaSession> {
public:
    MediaSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const SessionContext> context);
    void start();

private:
    using Response = boost::beast::http::response<boost::beast::http::empty_body>;

    void do_read_request();
    void on_read_request(boost::beast::error_code ec, std::size_t);
    void do_open_file();
    void on_open_file(std::optional<AssetFile> file);
    void do_write_header();
    void on_write_header(boost::beast::error_code ec, std::size_t);
    void do_read_chunk();
    void on_read_chunk(ssize_t count, int error);
    void do_write_chunk(std::size_t count);
    void on_write_chunk(boost::beast::error_code ec, std::size_t);

    // A header-only answer (404, 416) or the header of a file answer, with the request's keep-alive.
    void start_response(boost::beast::http::status status, std::uint64_t content_length);
    void answer_not_found();
    void finish_answer();
    void fail(boost::beast::error_code ec, std::string_view where);
    void close();

    boost::beast::tcp_stream stream_;
    std::shared_ptr<const SessionContext> context_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    Response response_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>> serializer_;
    std::optional<AssetFile> file_;
    std::uint64_t offset_ = 0;
    std::uint64_t remaining_ = 0;
    std::vector<char> chunk_;
};

}  // namespace quorix::media
