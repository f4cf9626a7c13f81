// stub-qelm-runtime: a stand-in for the workspace runtime in the desktop's tests. It is never installed under
// the runtime's own name; tests point the desktop at it with QUORIX_QELM_RUNTIME.
//
// Command line: exactly `--profile P --host 127.0.0.1 --port N --no-open`; any other argument list ends it
// with status 2 (after the report below is written, so a test can see what it was given).
//
// What it does by default: binds 127.0.0.1:N, prints "qelm web: http://127.0.0.1:N/?token=T" (T is new on
// every start) on standard output, and serves HTTP on that port. GET "/?token=T" is the session answer: a
// 303 to "/" with the Set-Cookie
//     qelm-auth-{unpadded base64url of SHA-256 of "127.0.0.1:N"}={random}; Path=/; HttpOnly; SameSite=Strict
// After the hand-off the desktop's main window loads two more addresses:
//   GET "/favicon.svg?quorix-desktop-session-bootstrap=1" is answered 200 with a small SVG image;
//   GET "/" is the runtime's page: 200 with an HTML page titled "Stub runtime" when the request's Cookie
//   header carries the session cookie's name=value pair (the one sent, or QUORIX_STUB_COOKIE's), else 401.
// Every other request is answered 404. It runs until a signal ends it; SIGTERM ends it at once.
//
// Environment (all optional):
//   QUORIX_STUB_REPORT    a file that receives, before anything else, one JSON object: "pid" (number),
//                         "args" (array, without the program name), "cwd" and "env" (object of every
//                         variable), and "credential_file", the contents of the file named by
//                         QUORIX_ZUP_CREDENTIAL_FILE when that is set (read at once, as a companion hand-off
//                         is consumed); bytes that are not UTF-8 become U+FFFD. Written whole (renamed into
//                         place).
//   QUORIX_STUB_EVENTS    a file to which one line is appended per event: "term" when SIGTERM arrives, and
//                         "request {method} {target}" for each HTTP request, followed by
//                         " cookie {Cookie header}" when the request has one.
//   QUORIX_STUB_STDOUT    a file whose bytes are copied to standard output before the ready line;
//   QUORIX_STUB_STDERR    the same for standard error (both before binding);
//   QUORIX_STUB_STDOUT_AFTER  bytes copied to standard output after the ready line(s).
//   QUORIX_STUB_PRINT_ENV names of variables, comma-separated: each is printed on standard error as
//                         "{name}={value}" (empty when unset), right after QUORIX_STUB_STDERR.
//   QUORIX_STUB_LOCATION  the Location of the session answer instead of "/".
//   QUORIX_STUB_COOKIE    the Set-Cookie text of the session answer instead of the one above (may be empty).
//   QUORIX_STUB_MODE      faults, comma-separated:
//     exit-before-ready   exit with status 3 after the copied output, before binding;
//     never-ready         bind but never print the ready line;
//     wrong-ready-lines   before the ready line, print three that must not be taken: on localhost, on https,
//                         and without a token;
//     second-ready        after the ready line, print a second one (token "second");
//     session-200         answer the session request with 200 and no redirect;
//     no-cookie           send the session answer without Set-Cookie;
//     exit-after-ready    exit with status 0 once the session answer has been sent;
//     ignore-term         log SIGTERM and carry on (only SIGKILL ends it).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "stub_program.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

using quorix::stub::env;
using quorix::stub::log_event;
using quorix::stub::write_all;

void write_start_report(const std::string &path, int argc, char **argv) {
    nlohmann::json report = quorix::stub::start_report(argc, argv);
    if (const auto credential = env("QUORIX_ZUP_CREDENTIAL_FILE")) {
        std::ifstream in(*credential, std::ios::binary);
        report["credential_file"] = std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    quorix::stub::write_report(path, report);
}

void copy_file_to(const char *variable, int fd) {
    const auto path = env(variable);
    if (!path) return;
    std::ifstream in(*path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    write_all(fd, bytes);
}

void print_environment(const char *variable, int fd) {
    std::stringstream names(env(variable).value_or(""));
    std::string name;
    while (std::getline(names, name, ',')) {
        if (!name.empty()) write_all(fd, name + "=" + env(name.c_str()).value_or("") + "\n");
    }
}

std::string random_hex(std::size_t digits) {
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out += "0123456789abcdef"[device() % 16];
    return out;
}

std::string base64url(const unsigned char *bytes, std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    if (size - i == 1) {
        const unsigned v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        for (int shift = 18; shift >= 6; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    return out;
}

std::string session_cookie(unsigned port) {
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(authority.data()), authority.size(), digest);
    return "qelm-auth-" + base64url(digest, sizeof digest) + "=" + random_hex(32) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The name=value pair of a Set-Cookie text: what a browser sends back in its Cookie header.
std::string cookie_pair(std::string_view set_cookie) {
    const std::string_view pair = trim_blanks(set_cookie.substr(0, set_cookie.find(';')));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::string(pair);
    return std::string(trim_blanks(pair.substr(0, equals))) + "=" + std::string(trim_blanks(pair.substr(equals + 1)));
}

bool carries(std::string_view cookie_header, const std::string &pair) {
    while (!cookie_header.empty()) {
        const std::size_t end = cookie_header.find(';');
        if (cookie_pair(cookie_header.substr(0, end)) == pair) return true;
        if (end == std::string_view::npos) break;
        cookie_header.remove_prefix(end + 1);
    }
    return false;
}

constexpr std::string_view kRuntimePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Stub runtime</title></head>"
    "<body><h1 id=\"runtime\">Stub runtime</h1></body></html>";
constexpr std::string_view kBootstrapImage =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\"/></svg>";

struct Server {
    std::set<std::string> modes;
    unsigned port = 0;
    std::string token;
    std::string set_cookie;  // the session answer's Set-Cookie text

    bool has(const char *mode) const { return modes.count(mode) != 0; }

    http::response<http::string_body> answer(const http::request<http::string_body> &request, bool &session) const {
        http::response<http::string_body> response;
        response.version(request.version());
        response.keep_alive(request.keep_alive());
        const bool get = request.method() == http::verb::get;
        session = get && request.target() == "/?token=" + token;
        if (get && request.target() == "/favicon.svg?quorix-desktop-session-bootstrap=1") {
            response.result(http::status::ok);
            response.set(http::field::content_type, "image/svg+xml");
            response.body() = kBootstrapImage;
        } else if (get && request.target() == "/") {
            const bool authorized = carries(request[http::field::cookie], cookie_pair(set_cookie));
            response.result(authorized ? http::status::ok : http::status::unauthorized);
            response.set(http::field::content_type, "text/html; charset=utf-8");
            response.body() = authorized ? kRuntimePage : "unauthorized";
        } else if (!session) {
            response.result(http::status::not_found);
        } else if (has("session-200")) {
            response.result(http::status::ok);
        } else {
            response.result(http::status::see_other);
            response.set(http::field::location, env("QUORIX_STUB_LOCATION").value_or("/"));
            if (!has("no-cookie")) response.set(http::field::set_cookie, set_cookie);
        }
        response.prepare_payload();
        return response;
    }

    void serve(tcp::socket socket) const {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            boost::system::error_code ec;
            http::read(socket, buffer, request, ec);
            if (ec) return;
            std::string event = "request " + std::string(request.method_string()) + " " + std::string(request.target());
            if (const auto cookie = request.find(http::field::cookie); cookie != request.end())
                event += " cookie " + std::string(cookie->value());
            log_event(event);
            bool session = false;
            auto response = answer(request, session);
            http::write(socket, response, ec);
            if (session && has("exit-after-ready")) {
                socket.shutdown(tcp::socket::shutdown_send, ec);
                std::_Exit(0);
            }
            if (ec || !response.keep_alive()) return;
        }
    }
};

std::optional<unsigned> parse_port(const std::string &text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned port = static_cast<unsigned>(std::stoul(text));
    if (port == 0 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

int main(int argc, char **argv) {
    // The TERM handler is in place before the report appears: tests wait for the report and may then send
    // TERM at once, which must leave its line in the events file.
    quorix::stub::open_events("QUORIX_STUB_EVENTS");
    const std::set<std::string> modes = quorix::stub::modes("QUORIX_STUB_MODE");
    quorix::stub::log_term("term\n", modes.count("ignore-term") != 0);
    if (const auto report = env("QUORIX_STUB_REPORT")) write_start_report(*report, argc, argv);

    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto port = args.size() == 7 ? parse_port(args[5]) : std::nullopt;
    if (args.size() != 7 || args[0] != "--profile" || args[2] != "--host" || args[3] != "127.0.0.1" ||
        args[4] != "--port" || !port || args[6] != "--no-open") {
        std::fprintf(stderr, "usage: stub-qelm-runtime --profile P --host 127.0.0.1 --port N --no-open\n");
        return 2;
    }

    Server server{modes, *port, random_hex(32), env("QUORIX_STUB_COOKIE").value_or(session_cookie(*port))};

    copy_file_to("QUORIX_STUB_STDOUT", STDOUT_FILENO);
    copy_file_to("QUORIX_STUB_STDERR", STDERR_FILENO);
    print_environment("QUORIX_STUB_PRINT_ENV", STDERR_FILENO);
    if (server.has("exit-before-ready")) return 3;

    asio::io_context io;
    tcp::acceptor acceptor(io);
    try {
        acceptor = tcp::acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(*port)));
    } catch (const boost::system::system_error &e) {
        std::fprintf(stderr, "stub-qelm-runtime: cannot bind 127.0.0.1:%u: %s\n", *port, e.what());
        return 1;
    }

    const std::string origin = "127.0.0.1:" + std::to_string(*port);
    if (server.has("never-ready")) {
        for (;;) ::pause();
    }
    if (server.has("wrong-ready-lines")) {
        write_all(STDOUT_FILENO, "qelm web: http://localhost:" + std::to_string(*port) + "/?token=" + server.token + "\n");
        write_all(STDOUT_FILENO, "qelm web: https://" + origin + "/?token=" + server.token + "\n");
        write_all(STDOUT_FILENO, "qelm web: http://" + origin + "/\n");
    }
    write_all(STDOUT_FILENO, "qelm web: http://" + origin + "/?token=" + server.token + "\n");
    if (server.has("second-ready")) write_all(STDOUT_FILENO, "qelm web: http://" + origin + "/?token=second\n");
    copy_file_to("QUORIX_STUB_STDOUT_AFTER", STDOUT_FILENO);

    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec) continue;
        std::thread([&server, s = std::move(socket)]() mutable { server.serve(std::move(s)); }).detach();
    }
}
