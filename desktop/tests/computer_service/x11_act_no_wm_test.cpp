// Input on a display without a window manager: the window is brought to the front by taking the input focus,
// and clicks and typed text reach it as they do with one.
#include <gtest/gtest.h>

#include "x11_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class X11ActWithoutWindowManager : public quorix::testing::X11ServerTest {};

std::string next_line(quorix::testing::Client &client) {
    auto line = client.process->read_line(20s);
    return line ? *line : "(nothing: " + line.error() + ")";
}

TEST_F(X11ActWithoutWindowManager, TheWindowTakesTheFocusAndTheInput) {
    quorix::x11::X11Options x11;
    x11.keymap_settle = 1s;
    quorix::computer::RouteOptions routes;
    routes.pauses.activation_rounds = 300;
    launch(std::move(routes), std::move(x11));
    quorix::testing::Client client = quorix::testing::open_client({"--no-window-manager", "--title", "Bare"});
    ASSERT_TRUE(wait_listed(client.target_id()));
    const std::string id = lease("S", client.target_id());
    auto act = [&](const json &action) {
        return post("/v1/act", {{"sessionId", "S"}, {"leaseId", id}, {"action", action}});
    };
    auto reply = act({{"kind", "click"}, {"x", 7}, {"y", 8}});
    EXPECT_EQ(reply.status, 200u) << reply.body();
    EXPECT_EQ(next_line(client), "button 7 8 1");
    reply = act({{"kind", "type"}, {"text", "\xc3\xa9"}});
    EXPECT_EQ(reply.status, 200u) << reply.body();
    EXPECT_EQ(next_line(client), "key c3a9");
}

}  // namespace
