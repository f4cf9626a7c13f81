// Time of one observation (POST /v1/observe) of a 1280 x 800 window showing lines of text, and of its parts
// measured in this process: reading the window (XGetImage), PNG encoding, and Base64; with the PNG's size.
// The observation over HTTP also runs the capture program, reads and removes its file and checks the window.
// Run under tests/facilities/with-display with WITH_DISPLAY_WM=1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "computer_service/computer_server.h"
#include "computer_service/observation.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "x11_capture/window_image.h"
#include "x11_windows/connection.h"
#include "x11_windows/x11_window_system.h"

namespace {

constexpr int kRounds = 40;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.2f ms, best %7.2f ms, worst %7.2f ms (%zu runs)\n", what, ms[ms.size() / 2],
                ms.front(), ms.back(), ms.size());
}

int failed(const std::string &why) {
    std::fprintf(stderr, "computer_observe_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    veska::test::SpawnOptions window;
    window.program = std::filesystem::path(QUORIX_BIN_DIR) / "quorix-x11-test-window";
    window.args = {"--width", "1280", "--height", "800", "--text", "--title", "Observed"};
    auto client = veska::test::ChildProcess::spawn(window);
    if (!client) return failed(client.error());
    auto id_line = (*client)->read_line(std::chrono::seconds(20));
    if (!id_line) return failed("the window did not open");
    const unsigned long id = std::stoul(*id_line);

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
    quorix::testing::TestMainThread main_thread;
    auto &runtime = quorix::async::shared_runtime();
    quorix::computer::ComputerHost host;
    host.windows = std::make_shared<quorix::x11::X11WindowSystem>();
    host.post_to_main = main_thread.poster();
    auto server = runtime.block_on(quorix::computer::launch_computer_server(std::move(host)));
    if (!server) return failed(server.error());
    const auto port = static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
    const std::string headers = "Authorization: Bearer " + server->token() + "\r\nContent-Type: application/json\r\n";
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
    runtime.block_on(server->stop());

    std::printf("window 1280 x 800 with text; PNG %zu bytes (%.1f KiB), answer %zu bytes\n", png_bytes,
                static_cast<double>(png_bytes) / 1024.0, answer_bytes);
    report("capture (XGetImage + conversion)", capture_ms);
    report("PNG encoding", encode_ms);
    report("Base64", base64_ms);
    report("POST /v1/observe over HTTP", observe_ms);
    return 0;
}
