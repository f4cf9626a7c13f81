// The shell's parts that need no display: accelerators, the bridge's messages, the own origin, the page table,
// the names downloads are saved under, and the main-thread hop (against a stand-in loop on a thread of its own).
#include "async_runtime/timeout.h"
#include "gtk_shell/bridge.h"
#include "gtk_shell/downloads.h"
#include "gtk_shell/menu_bar.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace quorix::shell {
namespace {

using namespace std::chrono_literals;

// Pure functions are checked against small tables of input and expected output, and the types with
// state are driven through their edge cases. The main-thread tests bring a loop of their own:
// queued work wakes it, it drains the queue on its thread, and unbinding it drops what is still
// queued. The test waits for answers on another thread than the loop's, otherwise nothing would be
// left to run the work. The download tests use real files in a temporary folder.
TEST(Accelerator, ParsesModifiersAndKeys) {
    struct Case {
        const char *text;
        unsigned modifiers;
        const char *key;
    };
    // Modifier names match in any case, and a single letter comes out in lower case even next to
    // Shift: "CmdOrCtrl+Shift+R" gives ctrl | shift and "r". Named keys change to the toolkit's
    // spelling, so "Enter" becomes "Return" and "PageDown" becomes "Page_Down".
    const Case kCases[] = {
        {"CmdOrCtrl+Shift+R", Accelerator::ctrl | Accelerator::shift, "r"},
        {"commandorcontrol+q", Accelerator::ctrl, "q"},
        {"Alt+F4", Accelerator::alt, "F4"},
        {"Super+Enter", Accelerator::super, "Return"},
        {"Ctrl+5", Accelerator::ctrl, "5"},
        {"PageDown", 0, "Page_Down"},
    };
    for (const Case &c : kCases) {
        Result<Accelerator> parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
    }
}

TEST(Accelerator, RefusesWhatItCannotBind) {
    // In order: no text, no key, an empty part in front, an empty part in the middle, an unknown
    // modifier, a function key that is too high, a key of two letters, and a letter outside ASCII.
    for (const char *text : {"", "Ctrl+", "+R", "Ctrl++R", "Hyper+R", "Ctrl+F25", "Ctrl+Shift+RR", "Ctrl+é"}) {
        Result<Accelerator> parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        // A reverse search that may only begin at position 0 is a test for a prefix. The reason
        // after the colon is left open here.
        EXPECT_EQ(parsed.error().rfind("invalid accelerator \"" + std::string(text) + "\": ", 0), 0u) << parsed.error();
    }
}

TEST(MenuBar, ApplicationMenuFirstThenTheCallersSubmenus) {
    Result<MenuBarModel> model = menu_bar_model(
        "Quorix", {{"quorix.recorder-menu", "Recorder", {{"quorix.open-recorder", "Open Recorder", "CmdOrCtrl+Shift+R"}}}});
    ASSERT_TRUE(model) << model.error();
    // The caller passed one submenu; the application's own menu with its quit item is put in front
    // of it, which makes two.
    ASSERT_EQ(model->size(), 2u);
    EXPECT_EQ((*model)[0].title, "Quorix");
    ASSERT_EQ((*model)[0].items.size(), 1u);
    EXPECT_TRUE((*model)[0].items[0].quit);
    EXPECT_EQ((*model)[0].items[0].accelerator->key, "q");
    EXPECT_EQ((*model)[1].title, "Recorder");
    EXPECT_EQ((*model)[1].items[0].id, "quorix.open-recorder");

    // One accelerator that cannot be parsed fails the whole model, and the parser's message is
    // passed on unchanged.
    Result<MenuBarModel> bad = menu_bar_model("Quorix", {{"m", "M", {{"x", "X", "Ctrl+Nope"}}}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid accelerator \"Ctrl+Nope\": unknown key Nope");
    EXPECT_FALSE(menu_bar_model("Quorix", {{"m", "M", {{"", "No id", ""}}}}));
}

TEST(Bridge, ReadsCallsAndWritesReplies) {
    Result<bridge::CallMessage> call = bridge::parse_call(R"({"id":3,"name":"desktop_get_state","args":{"a":[1]}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "desktop_get_state");
    EXPECT_EQ(call->args, nlohmann::json::parse(R"({"a":[1]})"));
    // A call without arguments yields an empty object and not null, so a handler can look up
    // members without a check first. The id may be missing as well.
    EXPECT_EQ(bridge::parse_call(R"({"name":"x"})")->args, nlohmann::json::object());
    // In order: no text, not an object, a name that is not a string, no name, a cut-off object,
    // and a lone surrogate, which has no UTF-8 form.
    for (const char *bad : {"", "[]", R"({"name":1})", R"({"args":{}})", "{\"name\":\"x\"", R"({"name":"\ud800"})"})
        EXPECT_FALSE(bridge::parse_call(bad)) << bad;

    // Both sides are compared as parsed JSON, so the order of keys and the spacing in the reply do
    // not matter.
    EXPECT_EQ(nlohmann::json::parse(bridge::reply_text(nlohmann::json{{"k", "v"}})),
              nlohmann::json::parse(R"({"ok":true,"value":{"k":"v"}})"));
    EXPECT_EQ(nlohmann::json::parse(bridge::reply_text(fail("Could not \"x\""))),
              nlohmann::json::parse(R"({"ok":false,"error":"Could not \"x\""})"));
    // Text that is not UTF-8 is replaced, not thrown on.
    EXPECT_NO_THROW(bridge::reply_text(fail(std::string("bad \xff byte"))));
}

TEST(Bridge, EventScriptCarriesTheMessageAsOneStringLiteral) {
    std::string script = bridge::event_script("quorix-recorder-filing-target", "a\"b</script>\u2028");
    const std::string prefix = "window.__quorixDeliver && window.__quorixDeliver(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    // What remains between the prefix and the two characters that close the call is the string
    // literal alone.
    std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // Parsed twice: the first pass turns the literal into text, the second turns that text into
    // the message object. Quotes, a closing script tag and U+2028 have to survive both.
    nlohmann::json message = nlohmann::json::parse(nlohmann::json::parse(literal).get<std::string>());
    EXPECT_EQ(message["event"], "quorix-recorder-filing-target");
    EXPECT_EQ(message["payload"], "a\"b</script>\u2028");
}

TEST(Origin, OwnPagesOnly) {
    EXPECT_EQ(page_url("index.html"), "quorix://localhost/index.html");
    EXPECT_EQ(page_url("/recorder.html?profile=a+b"), "quorix://localhost/recorder.html?profile=a+b");
    // The bare origin counts as own even without a path, and a query or fragment makes no
    // difference.
    for (const char *own : {"quorix://localhost", "quorix://localhost/", "quorix://localhost/recorder.html?x#y"})
        EXPECT_TRUE(is_own_page_url(own)) << own;
    // The host must match as a whole and without a port or user name. A longer host that merely
    // starts with "localhost" is foreign, and so are another scheme and an address without the two
    // slashes.
    for (const char *foreign : {"quorix://localhost.evil/", "quorix://localhost:1/", "quorix://a@localhost/",
                                "http://quorix.localhost/", "http://127.0.0.1:5/", "quorix:localhost/", ""})
        EXPECT_FALSE(is_own_page_url(foreign)) << foreign;
}

TEST(Pages, TableAnswersExactPathsOnly) {
    PageResolver pages = serve_table({{"/index.html", {"<p>", "text/html", "default-src 'self'"}}});
    ASSERT_TRUE(pages("/index.html"));
    EXPECT_EQ(pages("/index.html")->content_security_policy, "default-src 'self'");
    // No index page is filled in for a folder, and a trailing slash is not removed: both count as
    // unknown paths.
    EXPECT_FALSE(pages("/"));
    EXPECT_FALSE(pages("/index.html/"));
    EXPECT_EQ(unknown_command_error("desktop_Get_state"), "unknown command `desktop_Get_state`");
}

TEST(StateRegistry, OneValuePerTypeRegisteredOnceAndNeverReplaced) {
    StateRegistry registry;
    EXPECT_EQ(registry.state<int>(), nullptr);
    auto first = std::make_shared<int>(1);
    EXPECT_TRUE(registry.manage(first));
    // The second int is refused and the first pointer stays registered, so a pointer handed out
    // earlier remains the current one.
    EXPECT_FALSE(registry.manage(std::make_shared<int>(2)));
    // A null pointer is refused too and does not occupy its type, as the lookup of long below
    // shows.
    EXPECT_FALSE(registry.manage(std::shared_ptr<long>()));
    EXPECT_EQ(registry.state<int>(), first);
    EXPECT_EQ(registry.state<long>(), nullptr);
}

// A stand-in for the window loop: a thread that drains the main-thread queue when woken.
class FakeLoop {
public:
    // The constructor returns only after the loop thread has bound itself, so work sent right
    // afterwards finds a loop. With draining off the loop still counts its wakes but leaves the
    // work in the queue.
    explicit FakeLoop(bool draining = true) : draining_(draining) {
        std::promise<void> bound;
        thread_ = std::thread([this, &bound] {
            // The wake callback may run on whichever thread queues work. It only sets a flag and
            // notifies; the work itself is left to the loop thread.
            MainThread::bind([this] {
                std::lock_guard lock(mutex_);
                woken_ = true;
                ++wakes_;
                cv_.notify_one();
            });
            bound.set_value();
            std::unique_lock lock(mutex_);
            while (!stop_) {
                cv_.wait(lock, [&] { return woken_ || stop_; });
                // Cleared before the drain, so a wake that arrives while the queue is being
                // drained causes another turn and is not lost.
                woken_ = false;
                if (!draining_) continue;
                // The lock is released for the drain because the work may queue more work, and the
                // wake callback takes the same mutex.
                lock.unlock();
                MainThread::drain();
                lock.lock();
            }
            // Unbinding on the loop thread drops what is still queued, which makes the callers
            // waiting for it fail.
            MainThread::unbind();
        });
        bound.get_future().wait();
    }
    ~FakeLoop() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so the loop thread cannot miss it between checking its
            // condition and going to sleep.
            stop_ = true;
            cv_.notify_one();
        }
        thread_.join();
    }
    std::thread::id id() const { return thread_.get_id(); }
    int wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

private:
    bool draining_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    int wakes_ = 0;
    bool stop_ = false;
    // Assigned in the constructor's body, when the other members already exist, since the new
    // thread uses them at once.
    std::thread thread_;
};

TEST(MainThread, RunsWorkOnTheLoopThreadAndAnswers) {
    FakeLoop loop;
    auto &runtime = async::shared_runtime();
    Result<std::thread::id> where = runtime.block_on(run_on_main([] { return std::this_thread::get_id(); }));
    ASSERT_TRUE(where);
    EXPECT_EQ(where.value(), loop.id());
    int calls = 0;
    // Work that returns nothing still needs a value to signal success, hence the monostate.
    Result<std::monostate> done = runtime.block_on(run_on_main([&] { ++calls; }));
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 1);

    // A result that finishes later (a GIO-style callback).
    Result<int> later = runtime.block_on(start_on_main<int>([](std::function<void(int)> finish) {
        // The finishing function is copied into the thread, because the lambda that received it
        // has returned by the time it is called.
        std::thread([finish] { finish(42); }).detach();
    }));
    ASSERT_TRUE(later);
    EXPECT_EQ(later.value(), 42);
    // A callback dropped uncalled fails the wait instead of hanging it.
    EXPECT_FALSE(runtime.block_on(start_on_main<int>([](std::function<void(int)>) {})));
}

TEST(MainThread, WithoutALoopCallersFailOrTimeOut) {
    auto &runtime = async::shared_runtime();
    Result<int> unbound = runtime.block_on(run_on_main([] { return 1; }));
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error(), kNoMainThread);

    // A loop that never turns: the caller gives up after its limit.
    FakeLoop stuck(false);
    // Two layers: the optional is empty when the limit passed, while the result inside would carry
    // the work's own answer or error.
    std::optional<Result<int>> waited =
        runtime.block_on(async::with_timeout(run_on_main([] { return 1; }), 50ms));
    EXPECT_FALSE(waited);
}

TEST(MainThread, ALoopThatGoesAwayFailsTheWaitingCaller) {
    auto &runtime = async::shared_runtime();
    std::future<Result<int>> pending;
    {
        FakeLoop stuck(false);
        // The caller blocks until its work is answered or dropped, so it needs a thread of its own
        // while this one destroys the loop.
        pending = std::async(std::launch::async, [&runtime] { return runtime.block_on(run_on_main([] { return 1; })); });
        while (stuck.wakes() == 0) std::this_thread::yield();  // the work is queued
    }  // unbinding drops it
    Result<int> answer = pending.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kNoMainThread);
}

TEST(Reply, AnswersOnceAndNeverLeavesAPageWaiting) {
    FakeLoop loop;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> delivered;
    // Deliveries can come from more than one thread, hence the mutex around the list.
    auto deliver = [&](CommandResult result) {
        std::lock_guard lock(mutex);
        delivered.push_back(result ? result->dump() : "error: " + result.error());
        cv.notify_one();
    };
    auto wait_for = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return delivered.size() >= count; });
    };
    {
        Reply reply(deliver);
        reply(nlohmann::json(1));
        // The first answer has already gone out, so "2" must not show up in the list checked at
        // the end.
        reply(nlohmann::json(2));  // ignored
    }
    ASSERT_TRUE(wait_for(1));
    { Reply forgotten(deliver); }
    ASSERT_TRUE(wait_for(2));
    // From a task on the runtime that throws: the reply still answers.
    answer_with(Reply(deliver), []() -> async::Task<CommandResult> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is therefore raised inside the task and not at the call.
        throw std::runtime_error("boom");
        co_return nlohmann::json();
    }());
    ASSERT_TRUE(wait_for(3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(delivered, (std::vector<std::string>{"1", std::string("error: ") + kNoAnswer,
                                                   std::string("error: ") + kNoAnswer}));
}

TEST(Downloads, ThePageNameIsOneFileName) {
    // Only the part after the last slash or backslash is kept, and a control character becomes an
    // underscore. When nothing usable is left, as with "..", "dir/" or no text, the name is
    // "download".
    const std::pair<const char *, const char *> kCases[] = {
        {"quorix-personal-assistant-2030-01-02.json", "quorix-personal-assistant-2030-01-02.json"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b.txt", "b.txt"},
        {"line\nbreak.txt", "line_break.txt"},
        {"", "download"},
        {"..", "download"},
        {"dir/", "download"},
    };
    for (const auto &[suggested, expected] : kCases) EXPECT_EQ(download_file_name(suggested), expected) << suggested;
}

TEST(Downloads, ATakenNameGetsTheFirstFreeNumberAndNothingIsReplaced) {
    quorix::testing::TempDir folder;
    quorix::testing::write_bytes(folder / "export.json", "first");
    quorix::testing::write_bytes(folder / "export (2).json", "third");
    std::vector<std::filesystem::path> got;
    // A reservation creates its file, so each round sees the earlier ones. With the plain name and
    // number 2 taken, the rounds give 1, 3 and 4.
    for (int i = 0; i < 3; ++i) {
        auto reserved = reserve_download_file(folder.path(), "export.json");
        ASSERT_TRUE(reserved) << reserved.error();
        got.push_back(*reserved);
    }
    EXPECT_EQ(got, (std::vector<std::filesystem::path>{folder / "export (1).json", folder / "export (3).json",
                                                        folder / "export (4).json"}));
    EXPECT_EQ(quorix::testing::read_bytes(folder / "export.json"), "first");
    EXPECT_EQ(quorix::testing::read_bytes(folder / "export (2).json"), "third");
    // The reserved file exists but is empty: it holds the name until the download is written.
    EXPECT_EQ(std::filesystem::file_size(got[0]), 0u);

    // A name without an extension, and one that only begins with a dot.
    quorix::testing::write_bytes(folder / "notes", "");
    quorix::testing::write_bytes(folder / ".profile", "");
    EXPECT_EQ(reserve_download_file(folder.path(), "notes").value(), folder / "notes (1)");
    // The number goes in front of the extension, but a leading dot does not begin one, so the
    // whole of ".profile" comes before the number.
    EXPECT_EQ(reserve_download_file(folder.path(), ".profile").value(), folder / ".profile (1)");

    // A missing folder is not created; the error carries the system's own reason.
    auto missing = reserve_download_file(folder / "absent", "export.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace quorix::shell
