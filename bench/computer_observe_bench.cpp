// Time of one observation (POST /v1/observe) of a 1280 x 800 window showing lines of text, and of its parts
// measured in this process: reading the window (XGetImage), PNG encoding, and Base64; with the PNG's size.
// The observation over HTTP also runs the capture program, reads and removes its file and checks the window.
// Run under tests/facilities/with-display with WITH_DISPLAY_WM=1.
#include <nlohmann/json.hpp>

#include "computer_bench.h"
#include "computer_service/observation.h"
#include "http_exchange.h"
#include "x11_capture/window_image.h"
#include "x11_windows/connection.h"

namespace {

constexpr int kRounds = 40;

using quorix::bench::Clock;
using quorix::bench::ms_since;
using quorix::bench::report;

int failed(const std::string &why) {
    std::fprintf(stderr, "computer_observe_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    auto window = quorix::bench::open_window({"--width", "1280", "--height", "800", "--text", "--title", "Observed"});
    if (!window) return failed(window.error());
    const unsigned long id = window->id;

    // The parts, in this process.
    auto connection = quorix::x11::Connection::open(std::nullopt);
    if (!connection) return failed("no display");
    std::vector<double> capture_ms, encode_ms, base64_ms;
    std::size_t png_bytes = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto begin = Clock::now();
        auto image = quorix::x11::capture_window(*connection, id);
        capture_ms.push_back(ms_since(begin));
        if (!image) return failed(image.error());
        if (image->width != 1280 || image->height != 800) return failed("the window is not 1280 x 800");
        begin = Clock::now();
        auto png = quorix::x11::encode_png(*image);
        encode_ms.push_back(ms_since(begin));
        if (!png) return failed(png.error());
        png_bytes = png->size();
        begin = Clock::now();
        const auto text = quorix::computer::base64_encode(*png);
        base64_ms.push_back(ms_since(begin));
        if (text.size() < png->size()) return failed("Base64 too short");
    }

    // The whole observation, as a client sees it.
    quorix::bench::BenchServer server;
    if (auto launched = server.launch(); !launched) return failed(launched.error());
    const auto port = server.port();
    const std::string headers = server.headers();
    const nlohmann::json lease_body = {{"sessionId", "bench"}, {"targetId", "window:" + std::to_string(id)}};
    auto leased = quorix::testing::http_exchange(port, quorix::testing::post_request("/v1/leases", headers, lease_body.dump()));
    if (!leased || leased->status != 200) return failed(leased ? leased->body() : leased.error());
    const nlohmann::json use = {{"sessionId", "bench"}, {"leaseId", nlohmann::json::parse(leased->body())["leaseId"]}};
    const std::string observe = quorix::testing::post_request("/v1/observe", headers, use.dump());
    std::vector<double> observe_ms;
    std::size_t answer_bytes = 0;
    for (int i = 0; i < kRounds + 3; ++i) {
        const auto begin = Clock::now();
        auto reply = quorix::testing::http_exchange(port, observe);
        const double ms = ms_since(begin);
        if (!reply || reply->status != 200) return failed(reply ? reply->body() : reply.error());
        answer_bytes = reply->body().size();
        if (i >= 3) observe_ms.push_back(ms);  // the first few warm up
    }

    std::printf("window 1280 x 800 with text; PNG %zu bytes (%.1f KiB), answer %zu bytes\n", png_bytes,
                static_cast<double>(png_bytes) / 1024.0, answer_bytes);
    report("capture (XGetImage + conversion)", capture_ms);
    report("PNG encoding", encode_ms);
    report("Base64", base64_ms);
    report("POST /v1/observe over HTTP", observe_ms);
    return 0;
}
