// The computer-use server on X11 without any display to reach: the permission check fails at every listing,
// and a direct listing has no window list. Run with DISPLAY unset.
#include <gtest/gtest.h>

#include <cstdlib>

#include "computer_service/computer_server.h"
#include "computer_service/targets.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "x11_windows/x11_window_system.h"

namespace {

using namespace quorix::computer;

TEST(NoDisplay, EveryTargetListingAnswers428WithThePermissionText) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run this test without DISPLAY";
    quorix::async::Runtime runtime({.workers = 2, .blocking_threads = 2});
    quorix::testing::TestMainThread main_thread;
    ComputerHost host;
    auto windows = std::make_shared<quorix::x11::X11WindowSystem>();
    host.windows = windows;
    host.post_to_main = main_thread.poster();
    host.runtime = &runtime;
    auto server = runtime.block_on(launch_computer_server(std::move(host)));
    ASSERT_TRUE(server.ok());
    const auto port = static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
    for (int i = 0; i < 2; ++i) {
        auto reply = quorix::testing::http_exchange(
            port, quorix::testing::get_request("/v1/targets", "Authorization: Bearer " + server->token() + "\r\n"));
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->status, 428u);
        EXPECT_EQ(reply->body(), "{\"error\":\"" + std::string(kPermissionRequired) + "\"}");
    }
    runtime.block_on(server->stop());

    EXPECT_EQ(find_target(*windows, "window:5").error(), "macOS did not return a window list");
}

}  // namespace
