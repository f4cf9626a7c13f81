// stub-browser-service: a stand-in for the developer browser service in the desktop's tests. It is never
// installed under the service's own name by the build; tests name it with QUORIX_BROWSER_SERVICE_RUNTIME or
// link it into a resource folder of their own.
//
// What it does by default: binds 127.0.0.1 on the port in BROWSER_SERVICE_PORT and serves HTTP there. GET
// "/health" is answered 503 for the first K requests (K from QUORIX_STUB_BROWSER_UNREADY, default 0) and 200
// after them; every other request 404. It runs until a signal ends it; SIGTERM ends it at once.
//
// Environment (all optional besides BROWSER_SERVICE_PORT):
//   QUORIX_STUB_BROWSER_REPORT  a file that receives, before anything else, one JSON object: "pid", "args"
//                               (without the program name), "cwd", "env" (object of every variable) and
//                               "stdin" (the target of its standard input's link). Written whole.
//   QUORIX_STUB_BROWSER_EVENTS  a file to which one line is appended per event: "browser term" when SIGTERM
//                               arrives, "browser health {status}" for each health answer. Tests may point it
//                               at the stub runtime's event file to see the order of the two.
//   QUORIX_STUB_BROWSER_UNREADY K, as above.
//   QUORIX_STUB_BROWSER_MODE    comma-separated:
//     exit=N        exit with status N at once, before binding;
//     signal=N      end itself with signal N at once, before binding;
//     never-ready   answer every health request 503;
//     ignore-term   log SIGTERM and carry on (only SIGKILL ends it);
//     noisy         before binding, print "token {BROWSER_SERVICE_TOKEN}" on both streams, then on standard
//                   output a line with bytes that are not UTF-8 and 200 KiB of further lines. A desktop that
//                   stops reading at the bad line leaves it blocked on the full pipe, never bound.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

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
    std::error_code ec;
    report["stdin"] = std::filesystem::read_symlink("/proc/self/fd/0", ec).string();
    quorix::stub::write_report(path, report);
}

void print_noise() {
    const std::string token_line = "token " + env("BROWSER_SERVICE_TOKEN").value_or("") + "\n";
    write_all(STDOUT_FILENO, token_line);
    write_all(STDERR_FILENO, token_line);
    write_all(STDOUT_FILENO, "bad \xff\xfe bytes\n");
    const std::string filler(1023, 'x');
    for (int i = 0; i < 200; ++i) write_all(STDOUT_FILENO, filler + "\n");
}

struct Server {
    bool never_ready = false;
    int unready = 0;
    std::atomic<int> health_requests{0};

    void serve(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            boost::system::error_code ec;
            http::read(socket, buffer, request, ec);
            if (ec) return;
            http::response<http::string_body> response;
            response.version(request.version());
            response.keep_alive(request.keep_alive());
            if (request.method() == http::verb::get && request.target() == "/health") {
                const int seen = health_requests++;
                const bool ready = !never_ready && seen >= unready;
                response.result(ready ? http::status::ok : http::status::service_unavailable);
                log_event("browser health " + std::to_string(response.result_int()));
            } else {
                response.result(http::status::not_found);
            }
            response.prepare_payload();
            http::write(socket, response, ec);
            if (ec || !response.keep_alive()) return;
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (const auto report = env("QUORIX_STUB_BROWSER_REPORT")) write_start_report(*report, argc, argv);
    quorix::stub::open_events("QUORIX_STUB_BROWSER_EVENTS");

    const auto active = quorix::stub::modes("QUORIX_STUB_BROWSER_MODE");
    for (const auto &mode : active) {
        if (mode.starts_with("exit=")) return std::atoi(mode.c_str() + 5);
        if (mode.starts_with("signal=")) ::raise(std::atoi(mode.c_str() + 7));
    }
    quorix::stub::log_term("browser term\n", active.count("ignore-term") != 0);

    if (active.count("noisy")) print_noise();

    const int port = std::atoi(env("BROWSER_SERVICE_PORT").value_or("0").c_str());
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "stub-browser-service: BROWSER_SERVICE_PORT is not a port\n");
        return 2;
    }
    Server server;
    server.never_ready = active.count("never-ready") != 0;
    server.unready = std::atoi(env("QUORIX_STUB_BROWSER_UNREADY").value_or("0").c_str());

    asio::io_context io;
    tcp::acceptor acceptor(io);
    try {
        acceptor = tcp::acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
    } catch (const boost::system::system_error &e) {
        std::fprintf(stderr, "stub-browser-service: cannot bind 127.0.0.1:%d: %s\n", port, e.what());
        return 1;
    }
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec) continue;
        std::thread([&server, s = std::move(socket)]() mutable { server.serve(std::move(s)); }).detach();
    }
}
