// Input actions with an injected window server: the steps of an action in their order, each failing step's
// answer with no input posted after it, the worker that stops, and the checks of clicks and typed text.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "computer_service/actions.h"
#include "computer_service/computer_server.h"
#include "fake_window_system.h"
#include "http_exchange.h"
#include "main_thread.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;
using quorix::testing::FakeInput;
using quorix::testing::FakeWindowSystem;
using nlohmann::json;

// Two cases below expect this same text: an application that never becomes active and one that
// would become active only after the last check.
const std::string kNotActive = "the selected application did not become active; no input was sent";
const std::string kNoMatch = "the leased window could not be matched through macOS Accessibility; no input was sent";

// The bounds match the window listed in SetUp: 640 by 480 at (100, 200). Click coordinates are
// relative to that corner, so a point can be valid for this target although it lies left of or
// above 100, 200.
ComputerTarget live_target() {
    ComputerTarget target;
    target.target_id = "window:7";
    target.owner_name = "Editor";
    target.process_id = 4242;
    target.bounds = {100, 200, 640, 480};
    return target;
}

TEST(ValidateAction, ClicksStayInsideTheLiveWindow) {
    // Every ordered comparison with NaN is false, so a check that only rejects x < 0 or x >= width
    // would let NaN through. The table needs it as well as infinity.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
        bool valid;
    };
    // The accepted range is half-open: 0 <= x < 640 and 0 <= y < 480. So 639.5 passes and 640
    // fails, and -0.5 is refused rather than rounded up to 0.
    const Case cases[] = {
        {0, 0, true},       {639.5, 479.5, true}, {640, 10, false}, {10, 480, false}, {-1, 10, false},
        {10, -0.5, false},  {nan, 10, false},     {10, inf, false},
    };
    for (const auto &c : cases) {
        auto checked = validate_action(ClickAction{c.x, c.y, MouseButton::Left}, live_target());
        EXPECT_EQ(checked.ok(), c.valid) << c.x << "," << c.y;
        // EXPECT_EQ does not end the test, so the error is read only when there is one.
        if (!checked) {
            EXPECT_EQ(checked.error().status, 400u);
            EXPECT_EQ(checked.error().message, "click coordinates must stay inside the selected window");
        }
    }
}

TEST(ValidateAction, TypedTextIsOneTo2000NonControlCharacters) {
    std::string cjk_2000;
    for (int i = 0; i < 2000; ++i) cjk_2000 += "\xe6\x97\xa5";  // 日: 2000 characters in 6000 bytes
    struct Case {
        const char *name;
        std::string text;
        bool valid;
    };
    // The limit counts characters, not bytes: 6000 bytes of three-byte characters pass while 2001
    // ASCII letters fail. U+0085 and the no-break space share the lead byte C2, so control
    // characters must be told apart after decoding. The NUL case passes its length 3, since a
    // plain literal would stop at the NUL and become the valid text "a".
    const Case cases[] = {
        {"tab and line feed", "a\tb\nc", true},
        {"letters beyond ASCII", "\xc3\xa9\xe2\x82\xac\xe6\x97\xa5\xe6\x9c\xac", true},
        {"no-break space", "\xc2\xa0", true},
        {"2000 ASCII", std::string(2000, 'a'), true},
        {"2000 three-byte characters", cjk_2000, true},
        {"2001 ASCII", std::string(2001, 'a'), false},
        {"empty", "", false},
        {"carriage return", "\r", false},
        {"U+0085", "\xc2\x85", false},
        {"DEL", "a\x7f", false},
        {"NUL", std::string("a\0b", 3), false},
        {"escape", "\x1b", false},
    };
    for (const auto &c : cases) {
        auto checked = validate_action(TypeAction{c.text}, live_target());
        EXPECT_EQ(checked.ok(), c.valid) << c.name;
        if (!checked) {
            EXPECT_EQ(checked.error().message, "typed text must contain 1-2000 non-control characters");
        }
    }
    // A key action has neither coordinates nor text, so neither rule applies to it.
    EXPECT_TRUE(validate_action(KeyAction{KeyName::Escape}, live_target()).ok());
}

// Runs a real computer server over HTTP against the fake window system. SetUp leases window 7 for
// session S, and each test then changes the fake's settings and sends actions under that lease.
class ActTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto entry = quorix::testing::window_entry(7, "Editor", "doc", 4242);
        // Replaces the helper's default 800 by 600 at (10, 20). The tolerance cases and the
        // expected click positions are worked out from these numbers.
        entry.bounds = WindowRect{100, 200, 640, 480};
        windows->set_windows(std::vector{entry});
        // A capture program that writes a picture with the PNG signature.
        capture = scripts / "capture";
        // The script writes to its fifth argument, so it depends on the order in which the server
        // passes arguments to the capture program. The doubled backslashes leave the octal escapes
        // for the shell's printf to turn into bytes.
        quorix::testing::write_bytes(capture, "#!/bin/sh\nprintf '\\211PNG\\r\\n\\032\\n' > \"$5\"\n");
        // Writing the file does not make it executable; the owner's execute bit is needed to start
        // it as a program.
        std::filesystem::permissions(capture, std::filesystem::perms::owner_all);
        ComputerHost host;
        host.windows = windows;
        host.post_to_main = main_thread.poster();
        host.runtime = &runtime;
        ComputerServerOptions options;
        options.routes.capture_program = capture;
        options.routes.capture_dir = scripts.path();
        // Ten rounds fix the number of activation checks that the tests count on. Changing them
        // also changes the 11 in the failing-step test.
        options.routes.pauses = {.activation_rounds = 10,
                                 .activation_poll = 1ms,
                                 .after_raise = 0ms,
                                 .before_observation = 0ms};
        auto launched = runtime.block_on(launch_computer_server(std::move(host), std::move(options)));
        // A failure here leaves server empty. The test body is then skipped, but TearDown still
        // runs, which is why it checks server first.
        ASSERT_TRUE(launched.ok()) << launched.error();
        server.emplace(std::move(launched.value()));
        // A reply without a leaseId string makes the conversion throw, so the test fails here
        // instead of running with an empty lease.
        lease_id = json::parse(post("/v1/leases", {{"sessionId", "S"}, {"targetId", "window:7"}}).body())["leaseId"];
    }
    void TearDown() override {
        if (server) runtime.block_on(server->stop());
    }

    quorix::testing::HttpReply post(const std::string &path, const json &body) {
        // The port is what follows the last colon of the server's URL.
        const auto port = static_cast<std::uint16_t>(std::stoi(server->url().substr(server->url().rfind(':') + 1)));
        auto reply = quorix::testing::http_exchange(
            port, quorix::testing::post_request(path,
                                                "Authorization: Bearer " + server->token() +
                                                    "\r\nContent-Type: application/json\r\n",
                                                body.dump()));
        EXPECT_TRUE(reply.ok());
        // A failed exchange has already been recorded above; the empty reply lets the caller's own
        // checks run on without reading a missing value.
        return reply ? std::move(reply.value()) : quorix::testing::HttpReply{};
    }

    quorix::testing::HttpReply act(const json &action) {
        return post("/v1/act", {{"sessionId", "S"}, {"leaseId", lease_id}, {"action", action}});
    }

    // Members are destroyed in reverse order. The host holds a raw pointer to this runtime, so it
    // must stay declared before server to outlive it.
    quorix::async::Runtime runtime{{.workers = 2, .blocking_threads = 2}};
    quorix::testing::TestMainThread main_thread;
    // Shared with the server's host, so a test can change the window list and input settings while
    // the server runs. Such changes go through the fake's locked methods.
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    quorix::testing::TempDir scripts;
    std::filesystem::path capture;
    std::optional<ComputerServer> server;
    std::string lease_id;
};

TEST_F(ActTest, EachStepThatFailsAnswersItsTextAndPostsNothing) {
    const json click = {{"kind", "click"}, {"x", 10}, {"y", 20}};
    struct Case {
        const char *name;
        // A plain function pointer accepts only lambdas without captures, so a case can change
        // nothing but the FakeInput it is given.
        void (*set)(FakeInput &);
        std::string text;
    };
    // Each case spoils one step and leaves the others at their passing defaults. With
    // inactive_checks at 11, the fake first answers true on check 12, but only 11 are made. A
    // frame set here differs from the listed bounds without changing the list, so the window
    // passes the lease check and fails at matching: 103 against 100 is 3 px off, beyond the
    // accepted 2.
    const Case cases[] = {
        {"no display", [](FakeInput &in) { in.reachable = false; },
         "Quorix does not have macOS Accessibility input permission; enable Quorix in System Settings > Privacy & "
         "Security > Accessibility, then restart Quorix"},
        {"no XTest", [](FakeInput &in) { in.can_post = false; },
         "Quorix does not have macOS Accessibility input permission; enable Quorix in System Settings > Privacy & "
         "Security > Accessibility, then restart Quorix"},
        {"the owner has exited", [](FakeInput &in) { in.running = false; },
         "the selected application is no longer running"},
        {"activation refused", [](FakeInput &in) { in.activation_refused = true; },
         "macOS refused to foreground the selected application"},
        {"never active", [](FakeInput &in) { in.inactive_checks = -1; }, kNotActive},
        {"active only after the last round", [](FakeInput &in) { in.inactive_checks = 11; }, kNotActive},
        {"moved 3 px since the check", [](FakeInput &in) { in.frame = WindowRect{103, 200, 640, 480}; }, kNoMatch},
        {"resized 3 px since the check", [](FakeInput &in) { in.frame = WindowRect{100, 200, 640, 477}; }, kNoMatch},
        {"gone since the check", [](FakeInput &in) { in.frame = WindowRect{0, 0, 0, 0}; }, kNoMatch},
        {"raise refused", [](FakeInput &in) { in.raise_error = 3; },
         "macOS Accessibility could not raise the leased window (3); no input was sent"},
        {"no mouse-down event", [](FakeInput &in) { in.input_failure = InputFailure::MouseDown; },
         "macOS could not create a mouse-down event"},
    };
    for (const auto &c : cases) {
        // The reset comes first because is_active compares a running count with inactive_checks,
        // and posted also accumulates; leftovers from one case would alter the next. The setter
        // runs under the fake's non-recursive lock, so it must not call back into windows.
        windows->with_input([&](FakeInput &in) {
            in = FakeInput{};
            c.set(in);
            return 0;
        });
        auto reply = act(click);
        EXPECT_EQ(reply.status, 503u) << c.name;
        // Parsing without exceptions turns a malformed body into a discarded value, which compares
        // unequal, so the failure still names its case. The outer parentheses keep the macro from
        // splitting the braces at their comma.
        EXPECT_EQ(json::parse(reply.body(), nullptr, false), (json{{"error", c.text}})) << c.name;
        EXPECT_TRUE(windows->with_input([](FakeInput &in) { return in.posted.empty(); })) << c.name;
    }
    // Ten checks with a pause after each, then one more.
    windows->with_input([](FakeInput &in) {
        in = FakeInput{};
        return in.inactive_checks = -1;
    });
    EXPECT_EQ(act(click).status, 503u);
    EXPECT_EQ(windows->with_input([](FakeInput &in) { return in.active_checks; }), 11);
}

TEST_F(ActTest, InputGoesToTheWindowsCurrentPlaceOnceEveryStepHasPassed) {
    struct Case {
        const char *name;
        void (*set)(FakeInput &);
        json action;
        std::string posted;
    };
    // The posted position is the window's corner plus the click: 100 + 10 = 110 and 200 + 20.5 =
    // 220.5. A missing button means left. "key 2" is the numeric value of the escape enumerator,
    // so reordering KeyName changes it. In the last case all four frame values are off by exactly
    // 2, the largest difference shown to match.
    const Case cases[] = {
        {"a click", [](FakeInput &) {}, {{"kind", "click"}, {"x", 10}, {"y", 20.5}}, "click 110 220.5 left"},
        {"a right click at the corner", [](FakeInput &) {}, {{"kind", "click"}, {"x", 0}, {"y", 0}, {"button", "right"}},
         "click 100 200 right"},
        {"active after three checks", [](FakeInput &in) { in.inactive_checks = 3; },
         {{"kind", "key"}, {"key", "escape"}}, "key 2"},
        {"2 px off still matches", [](FakeInput &in) { in.frame = WindowRect{98, 202, 642, 478}; },
         {{"kind", "type"}, {"text", "a\tb"}}, "type a\tb"},
    };
    for (const auto &c : cases) {
        windows->with_input([&](FakeInput &in) {
            in = FakeInput{};
            c.set(in);
            return 0;
        });
        auto reply = act(c.action);
        EXPECT_EQ(reply.status, 200u) << c.name << ": " << reply.body();
        EXPECT_EQ(json::parse(reply.body(), nullptr, false)["target"]["targetId"], "window:7") << c.name;
        // Comparing the whole list also catches an event posted twice.
        EXPECT_EQ(windows->with_input([](FakeInput &in) { return in.posted; }), std::vector<std::string>{c.posted})
            << c.name;
    }
}

TEST_F(ActTest, AnInputStepThatEndsWithoutAnAnswerIs500) {
    // The fake throws while posting the key, after the earlier steps have passed. The reply
    // carries a fixed text, not the exception's own message.
    windows->with_input([](FakeInput &in) { return in.input_throws = true; });
    auto reply = act({{"kind", "key"}, {"key", "tab"}});
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body(), R"({"error":"computer action stopped"})");
}

TEST_F(ActTest, TheLeaseAndTheWindowAreCheckedBeforeTheAction) {
    // Another session's lease id: the lease text, nothing posted.
    auto reply = post("/v1/act", {{"sessionId", "T"}, {"leaseId", lease_id}, {"action", {{"kind", "key"}, {"key", "tab"}}}});
    EXPECT_EQ(reply.status, 409u);
    // A click outside a window that has closed: the window's text, not the click's.
    windows->set_windows(std::vector<WindowEntry>{});
    // x = 5000 is also outside the window's 640 px width, which alone would give 400. The 409
    // shows that the window is looked up before the click is checked.
    reply = act({{"kind", "click"}, {"x", 5000}, {"y", 20}});
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(reply.body(), R"({"error":"the selected window is no longer visible"})");
    // Nothing clears the record between the two requests, so this covers both of them.
    EXPECT_TRUE(windows->with_input([](FakeInput &in) { return in.posted.empty(); }));
}

}  // namespace
