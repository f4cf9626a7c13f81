// Time of input actions (POST /v1/act) on a window of another process, with the service's default pauses:
// a click's answer beyond its fixed 325 ms of pauses (75 ms after raising, 250 ms before the picture), and
// typing 2000 characters of which half are outside the keymap (bound to spare key codes for the moment),
// once with those drawn from 20 different letters and once all different (more than there are spare
// codes, so the text goes in batches). Every answer includes one capture of the 640 x 480 window.
// Run under tests/facilities/with-display with WITH_DISPLAY_WM=1.
#include <thread>

#include <nlohmann/json.hpp>

#include "computer_bench.h"
#include "http_exchange.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace {

using quorix::bench::Clock;
using quorix::bench::ms_since;
using quorix::bench::report;
constexpr double kFixedPauseMs = 325;

int failed(const std::string &why) {
    std::fprintf(stderr, "computer_act_bench: %s\n", why.c_str());
    return 1;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    out += static_cast<char>(0x80 | (c & 0x3f));
    return out;
}

// 2000 characters: ASCII letters and, every other one, a character outside the keymap from `outside`.
std::string mixed_text(const std::vector<char32_t> &outside) {
    std::string text;
    for (std::size_t i = 0; i < 1000; ++i) {
        text += static_cast<char>('a' + i % 26);
        text += utf8(outside[i % outside.size()]);
    }
    return text;
}

int spare_key_codes() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return -1;
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    int spare = 0;
    for (int code = 0; code <= max - min; ++code) {
        bool empty = true;
        for (int level = 0; level < per; ++level) empty = empty && syms[code * per + level] == NoSymbol;
        spare += empty;
    }
    XFree(syms);
    XCloseDisplay(display);
    return spare;
}

}  // namespace

int main() {
    auto window = quorix::bench::open_window({"--width", "640", "--height", "480", "--text", "--title", "Driven"});
    if (!window) return failed(window.error());
    auto &client = window->process;
    const std::string target = "window:" + std::to_string(window->id);

    quorix::bench::BenchServer server;
    if (auto launched = server.launch(); !launched) return failed(launched.error());
    const auto port = server.port();
    const std::string headers = server.headers();
    auto post = [&](const std::string &path, const nlohmann::json &body) {
        return quorix::testing::http_exchange(port, quorix::testing::post_request(path, headers, body.dump()),
                                              std::chrono::minutes(2));
    };
    std::string lease_id;
    for (int i = 0; i < 200 && lease_id.empty(); ++i) {  // until the window manager lists the window
        auto leased = post("/v1/leases", {{"sessionId", "bench"}, {"targetId", target}});
        if (leased && leased->status == 200) lease_id = nlohmann::json::parse(leased->body())["leaseId"];
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (lease_id.empty()) return failed("no lease on the window");
    auto act = [&](const nlohmann::json &action) -> std::optional<double> {
        const auto begin = Clock::now();
        auto reply = post("/v1/act", {{"sessionId", "bench"}, {"leaseId", lease_id}, {"action", action}});
        const double ms = ms_since(begin);
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "computer_act_bench: %s\n", reply ? reply->body().c_str() : reply.error().c_str());
            return std::nullopt;
        }
        return ms;
    };
    // Waits until the window has reported `count` events; the time it took.
    auto drain = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (!client->read_line(std::chrono::seconds(60))) return false;
        return true;
    };

    std::vector<double> click_ms;
    for (int i = 0; i < 23; ++i) {
        auto ms = act({{"kind", "click"}, {"x", 20 + i}, {"y", 30}});
        if (!ms || !drain(1)) return failed("a click did not arrive");
        if (i >= 3) click_ms.push_back(*ms - kFixedPauseMs);
    }

    std::vector<char32_t> twenty;
    for (char32_t c = 0x3b1; c < 0x3b1 + 20; ++c) twenty.push_back(c);  // Greek letters
    std::vector<char32_t> thousand;
    for (char32_t c = 0x4e00; c < 0x4e00 + 1000; ++c) thousand.push_back(c);  // CJK ideographs
    struct Typing {
        const char *what;
        std::string text;
        std::vector<double> answer_ms;
    };
    Typing typings[] = {
        {"type 2000, 1000 outside the keymap from 20 letters", mixed_text(twenty), {}},
        {"type 2000, 1000 outside the keymap, all different", mixed_text(thousand), {}},
    };
    for (auto &typing : typings) {
        for (int i = 0; i < 5; ++i) {
            auto ms = act({{"kind", "type"}, {"text", typing.text}});
            if (!ms || !drain(2000)) return failed("the text did not arrive");
            typing.answer_ms.push_back(*ms - kFixedPauseMs);
        }
    }

    std::printf("spare key codes on this display: %d; window 640 x 480\n", spare_key_codes());
    report("click: answer beyond the 325 ms of pauses", click_ms);
    for (auto &typing : typings) report(typing.what, typing.answer_ms);
    std::printf("(typing: the answer beyond the same 325 ms; each text also arrived whole at the window)\n");
    return 0;
}
