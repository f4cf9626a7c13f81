// Window targets over an injected window list: which entries are targets, their order, their JSON form, and
// the lookups that later routes use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "async_runtime/runtime.h"
#include "computer_service/targets.h"
#include "fake_window_system.h"
#include "json/writer.h"

namespace {

using namespace quorix::computer;
using quorix::testing::FakeWindowSystem;
using quorix::testing::window_entry;

std::vector<std::string> ids_of(const std::vector<ComputerTarget> &targets) {
    std::vector<std::string> ids;
    for (const auto &t : targets) ids.push_back(t.target_id);
    return ids;
}

TEST(ListVisibleWindows, KeepsOnlyOrdinarySharedVisibleWindowsOfOtherApplications) {
    struct Case {
        const char *name;
        std::function<void(WindowEntry &)> change;
        bool listed;
    };
    const Case cases[] = {
        {"an ordinary window", [](WindowEntry &) {}, true},
        {"exactly 80 x 60", [](WindowEntry &e) { e.bounds->width = 80, e.bounds->height = 60; }, true},
        {"79 x 200", [](WindowEntry &e) { e.bounds->width = 79, e.bounds->height = 200; }, false},
        {"200 x 59", [](WindowEntry &e) { e.bounds->width = 200, e.bounds->height = 59; }, false},
        {"no rectangle", [](WindowEntry &e) { e.bounds.reset(); }, false},
        {"layer 20", [](WindowEntry &e) { e.layer = 20; }, false},
        {"no layer", [](WindowEntry &e) { e.layer.reset(); }, true},
        {"sharing state 0", [](WindowEntry &e) { e.sharing_state = 0; }, false},
        {"no sharing state", [](WindowEntry &e) { e.sharing_state.reset(); }, false},
        {"alpha 0", [](WindowEntry &e) { e.alpha = 0.0; }, false},
        {"alpha 0.01", [](WindowEntry &e) { e.alpha = 0.01; }, true},
        {"owner name of blanks", [](WindowEntry &e) { e.owner_name = " \t "; }, false},
        {"owner name of a no-break space", [](WindowEntry &e) { e.owner_name = "\u00a0"; }, false},
        {"no owner name", [](WindowEntry &e) { e.owner_name.clear(); }, false},
        {"owned by this process", [](WindowEntry &e) { e.owner_pid = ::getpid(); }, false},
        {"owner pid 0", [](WindowEntry &e) { e.owner_pid = 0; }, false},
        {"owner pid -3", [](WindowEntry &e) { e.owner_pid = -3; }, false},
        {"window number 0", [](WindowEntry &e) { e.number = 0; }, false},
    };
    for (const auto &c : cases) {
        WindowEntry entry = window_entry(7, "Editor", "notes.txt");
        c.change(entry);
        FakeWindowSystem windows;
        windows.set_windows(std::vector{entry});
        auto listed = list_visible_windows(windows);
        ASSERT_TRUE(listed.ok()) << c.name;
        EXPECT_EQ(listed->size(), c.listed ? 1u : 0u) << c.name;
    }
}

TEST(ListVisibleWindows, SortsByOwnerTitleAndIdAsBytesAndKeepsTheFirstOfEqualIds) {
    FakeWindowSystem windows;
    auto first_of_pair = window_entry(5, "Editor", "same");
    first_of_pair.bounds->x = 1;
    auto second_of_pair = window_entry(5, "Editor", "same");
    second_of_pair.bounds->x = 2;
    windows.set_windows(std::vector{
        window_entry(87, "Editor", "b"),
        window_entry(1203, "Editor", "b"),
        window_entry(3, "editor", "a"),   // lower case sorts after every capital
        window_entry(4, "Editor", "B"),
        window_entry(9, " Editor", "z"),  // the owner name is kept untrimmed, and a blank sorts first
        first_of_pair,
        second_of_pair,
    });
    auto listed = list_visible_windows(windows);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"window:9", "window:4", "window:1203", "window:87",
                                                         "window:5", "window:3"}));
    EXPECT_EQ((*listed)[0].owner_name, " Editor");
    EXPECT_EQ((*listed)[4].bounds.x, 1);
}

TEST(ListVisibleWindows, AnswersTheMissingListText) {
    FakeWindowSystem windows;
    windows.set_windows(std::nullopt);
    auto listed = list_visible_windows(windows);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "macOS did not return a window list");
}

TEST(ComputerTarget, WritesItsKeysInOrderAndNonFiniteCoordinatesAsNull) {
    ComputerTarget target{"window:42", "Editor", "", 4242, {std::nan(""), -5, 80.5, 60}};
    EXPECT_EQ(quorix::json::dump(to_json(target)),
              R"({"targetId":"window:42","ownerName":"Editor","title":"","processId":4242,)"
              R"("bounds":{"x":null,"y":-5.0,"width":80.5,"height":60.0}})");
}

TEST(ParseTargetId, AcceptsOnlyWindowAndAPositive32BitNumber) {
    struct Case {
        const char *id;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"window:5", 5},          {"window:+5", 5},         {"window:4294967295", 4294967295u},
        {"window:007", 7},        {"window:0", {}},         {"window:", {}},
        {"window:-5", {}},        {"window: 5", {}},        {"window:5 ", {}},
        {"Window:5", {}},         {"window:4294967296", {}}, {"window:+", {}},
        {"window:++5", {}},       {"window:5x", {}},        {"tab:3", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        auto parsed = parse_target_id(c.id);
        if (c.number) {
            ASSERT_TRUE(parsed.ok()) << c.id;
            EXPECT_EQ(*parsed, *c.number) << c.id;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.id;
            EXPECT_EQ(parsed.error(), "targetId is invalid") << c.id;
        }
    }
}

TEST(FindTarget, AnswersTheCurrentWindowOrTheTextOfTheFirstFailingStep) {
    FakeWindowSystem windows;
    windows.set_windows(std::vector{window_entry(12, "Editor", "a"), window_entry(5, "Browser", "b")});
    auto found = find_target(windows, "window:+5");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->target_id, "window:5");
    EXPECT_EQ(found->owner_name, "Browser");

    EXPECT_EQ(find_target(windows, "window:6").error(), "the selected window is no longer visible");
    EXPECT_EQ(find_target(windows, "window:0").error(), "targetId is invalid");
    windows.set_windows(std::nullopt);
    EXPECT_EQ(find_target(windows, "window:5").error(), "macOS did not return a window list");
}

TEST(ValidateLiveTarget, FollowsTheWindowButNotAnotherOwnerOfItsNumber) {
    quorix::async::Runtime runtime({.workers = 2, .blocking_threads = 2});
    auto windows = std::make_shared<FakeWindowSystem>();
    ComputerState state;
    state.host.windows = windows;
    state.host.runtime = &runtime;
    const ComputerTarget snapshot{"window:5", "Editor", "old title", 4242, {10, 20, 800, 600}};
    auto validate = [&] { return runtime.block_on(validate_live_target(state, snapshot)); };

    auto moved = window_entry(5, "Editor", "new title", 4242);
    moved.bounds = WindowRect{300, 400, 640, 480};
    windows->set_windows(std::vector{moved});
    auto live = validate();
    ASSERT_TRUE(live.ok());
    EXPECT_EQ(live->title, "new title");
    EXPECT_EQ(live->bounds.x, 300);
    EXPECT_EQ(live->bounds.width, 640);

    const char *const changed = "the selected window changed identity; request control again";
    windows->set_windows(std::vector{window_entry(5, "Editor", "t", 5151)});
    EXPECT_EQ(validate().error(), changed);
    windows->set_windows(std::vector{window_entry(5, "Browser", "t", 4242)});
    EXPECT_EQ(validate().error(), changed);
    windows->set_windows(std::vector{window_entry(6, "Editor", "t", 4242)});
    EXPECT_EQ(validate().error(), "the selected window is no longer visible");
    windows->set_throwing(true);
    EXPECT_EQ(validate().error(), "window discovery stopped");
}

}  // namespace
