/*
 * Carries a command's answer to the main thread exactly as one queued delivery: the first send
 * wins, and destroying the shared state sends the fallback.
 */
#include "shell/reply.h"

#include "shell/main_thread.h"

#include <atomic>

namespace quorix::shell {

struct Reply::State {
    explicit State(std::function<void(CommandResult)> deliver) : deliver(std::move(deliver)) {}
    ~State() { send(fail(kNoAnswer)); }

    void send(CommandResult result) {
        // The atomic exchange lets one caller through even when threads race, so `deliver` is
        // moved from once.
        if (answered.exchange(true)) return;
        // The work owns `deliver` and the result, not `this`, because the destructor also posts
        // and State is gone when it runs.
        MainThread::post([deliver = std::move(deliver), result = std::move(result)]() mutable {
            deliver(std::move(result));
        });
    }

    std::function<void(CommandResult)> deliver;
    std::atomic<bool> answered{false};
};

Reply::Reply(std::function<void(CommandResult)> deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void Reply::operator()(CommandResult result) const { state_->send(std::move(result)); }

namespace {
async::Task<void> answer_when_done(Reply reply, async::Task<CommandResult> task) {
    // A statement of its own: GCC 12 mishandles a co_await inside a larger expression.
    CommandResult result = co_await std::move(task);
    reply(std::move(result));
}
}  // namespace

void answer_with(Reply reply, async::Task<CommandResult> task) {
    async::shared_runtime().spawn(answer_when_done(std::move(reply), std::move(task)));
}

}  // namespace quorix::shell
