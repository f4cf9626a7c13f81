// Window targets on a real X display with the openbox window manager, through the server's GET /v1/targets:
// windows of other processes (quorix-x11-test-window) are listed or left out as the service's rules say, and
// described as xwininfo and the clients themselves describe them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "computer_service/computer_server.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "test_window.h"
#include "x11_fixture.h"
#include "x11_windows/connection.h"
#include "x11_windows/window_reader.h"
#include "x11_windows/x11_window_system.h"

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;

using quorix::testing::Client;
using quorix::testing::open_client;

// Gives an empty name when the process has ended. Linux keeps at most 15 bytes here, so a program
// called quorix-x11-test-window reads as "quorix-x11-test". The newline that ends the file is
// removed.
std::string process_comm(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name((std::istreambuf_iterator<char>(comm)), std::istreambuf_iterator<char>());
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Starts the server with default options and real clocks, since listing windows needs neither
// leases nor a clock the test can move.
class X11TargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComputerHost host;
        host.windows = std::make_shared<quorix::x11::X11WindowSystem>();
        host.post_to_main = main_thread.poster();
        host.runtime = &runtime;
        auto launched = runtime.block_on(launch_computer_server(std::move(host)));
        ASSERT_TRUE(launched.ok()) << launched.error();
        server.emplace(std::move(launched.value()));
    }
    void TearDown() override {
        // When the launch failed in SetUp there is no server to stop, and TearDown runs all the
        // same.
        if (server) runtime.block_on(server->stop());
    }

    nlohmann::json targets() {
        // The port follows the last colon of the URL; the first one belongs to the scheme.
        const auto port = static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
        auto reply = quorix::testing::http_exchange(
            port, quorix::testing::get_request("/v1/targets", "Authorization: Bearer " + server->token() + "\r\n"));
        EXPECT_TRUE(reply.ok());
        // An empty list lets a caller that polls go on, while the failure is already recorded.
        if (!reply) return nlohmann::json::array();
        EXPECT_EQ(reply->status, 200u) << reply->body();
        return nlohmann::json::parse(reply->body())["targets"];
    }

    static std::optional<nlohmann::json> find(const nlohmann::json &list, unsigned long id) {
        for (const auto &target : list)
            if (target["targetId"] == "window:" + std::to_string(id)) return target;
        return std::nullopt;
    }

    // The listing once the window is in it (the window manager publishes its list on its own time).
    nlohmann::json listing_with(unsigned long id) {
        // After 20 s the last listing is returned even if the window is not in it, so callers
        // still look the window up themselves.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            auto list = targets();
            if (find(list, id) || std::chrono::steady_clock::now() > deadline) return list;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Members are destroyed in reverse order, so the server, declared last, goes before the
    // runtime and main thread it uses.
    quorix::async::Runtime runtime{{.workers = 2, .blocking_threads = 2}};
    quorix::testing::TestMainThread main_thread;
    std::optional<ComputerServer> server;
};

TEST_F(X11TargetsTest, ListsOrdinaryWindowsOfOtherProcessesOfAtLeast80By60) {
    // Keeps the clients alive, so that their windows are still open when the list is read.
    std::vector<Client> left_out;
    // The first two miss the minimum in one dimension only: 79 is one short of 80 in width and 59
    // one short of 60 in height, while the other side is ample.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--width", "79", "--height", "200"},
             {"--width", "200", "--height", "59"},
             {"--type", "dock"},
             {"--type", "desktop"},
             {"--opacity", "0"},
             {"--iconic"},
         })
        left_out.push_back(open_client(args));
    std::string error;
    quorix::testing::TestWindowSpec own_spec;
    // Large enough to be listed, so its size cannot be the reason it is left out.
    own_spec.width = own_spec.height = 300;
    auto own = quorix::testing::TestWindow::open(own_spec, error);
    ASSERT_TRUE(own) << error;
    // Opened last, so once it is listed the window manager has taken all the others.
    Client control = open_client({"--width", "80", "--height", "60", "--title", "Control window", "--class", "Control",
                                  "--opacity", "0.5"});

    // The control window is exactly 80 by 60 and half transparent. Its listing shows that the
    // minimum itself is enough and that an opacity above 0 does not exclude a window.
    const auto list = listing_with(control.id);
    const auto target = find(list, control.id);
    ASSERT_TRUE(target) << list.dump();
    EXPECT_EQ((*target)["ownerName"], "Control");
    EXPECT_EQ((*target)["title"], "Control window");
    EXPECT_EQ((*target)["processId"], control.process->pid());
    const auto geometry = quorix::testing::xwininfo_geometry(control.id);
    ASSERT_TRUE(geometry);
    EXPECT_EQ((*target)["bounds"], (nlohmann::json{{"x", geometry->x}, {"y", geometry->y}, {"width", 80}, {"height", 60}}));
    EXPECT_EQ(geometry->width, 80);

    // Checked in the same listing that holds the control window. A window missing from it was left
    // out by the rules, not still on its way.
    for (const auto &client : left_out) EXPECT_FALSE(find(list, client.id)) << list.dump();
    EXPECT_FALSE(find(list, own->id()));
    for (const auto &t : list) EXPECT_NE(t["processId"], ::getpid());
}

TEST_F(X11TargetsTest, AWindowWithoutTitleOrClassIsNamedAfterItsProcess) {
    Client bare = open_client({"--no-title", "--no-class"});
    const auto list = listing_with(bare.id);
    const auto target = find(list, bare.id);
    ASSERT_TRUE(target) << list.dump();
    // The missing title stays an empty string; the process name stands in for the owner only.
    EXPECT_EQ((*target)["title"], "");
    EXPECT_EQ((*target)["ownerName"], process_comm(bare.process->pid()));
    EXPECT_EQ((*target)["processId"], bare.process->pid());
}

TEST_F(X11TargetsTest, AClosedWindowIsGoneAtTheNextRequest) {
    Client client = open_client({"--title", "short-lived"});
    ASSERT_TRUE(find(listing_with(client.id), client.id));
    client.process->close_stdin();
    ASSERT_TRUE(client.process->wait(20s));
    // Asked once, without polling. The window manager may still have the window in its list, but
    // the server must already leave it out.
    EXPECT_FALSE(find(targets(), client.id));
}

// Calls the reader directly, without a server or the fixture.
TEST(X11WindowReader, SkipsWindowsThatNoLongerExistWithoutEndingTheProcess) {
    std::string error;
    auto live = quorix::testing::TestWindow::open({}, error);
    ASSERT_TRUE(live) << error;
    auto gone = quorix::testing::TestWindow::open({}, error);
    ASSERT_TRUE(gone) << error;
    const unsigned long gone_id = gone->id();
    // Destroys the window while its number is kept, so the reader is given a number that was valid
    // a moment ago.
    gone.reset();

    auto connection = quorix::x11::Connection::open(std::nullopt);
    ASSERT_TRUE(connection);
    // Xlib's default handler would end the process at the first error of these reads.
    auto entries = quorix::x11::read_windows(*connection, {gone_id, 0x1fffffffUL, live->id()});
    // Of the three numbers only the live window yields an entry. Failed reads before it in the
    // list do not stop the reader from reaching it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].number, live->id());
    // The reader does report windows of its own process. Leaving them out, as the listing does, is
    // not its work.
    EXPECT_EQ(entries[0].owner_pid, ::getpid());
    EXPECT_EQ(entries[0].owner_name, "QuorixTest");
    EXPECT_EQ(entries[0].title, "Test window");
    // Errors about single windows must not count as the loss of the connection.
    EXPECT_FALSE(connection->lost());
}

}  // namespace
