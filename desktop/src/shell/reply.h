// The answer to one page command.
//
// A command's handler receives a Reply and calls it once, from any thread, with the JSON result or the
// error text the page shows unchanged; the page's promise settles on the main thread. Later calls are
// ignored. A Reply whose last copy goes away unanswered (a handler that forgot, a task that threw) answers
// with kNoAnswer, so a page never waits forever.
#pragma once

#include "async_runtime/runtime.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace quorix::shell {

using CommandResult = Result<nlohmann::json>;

inline constexpr const char *kNoAnswer = "the command ended without an answer";

class Reply {
public:
    // `deliver` runs once, on the main thread.
    explicit Reply(std::function<void(CommandResult)> deliver);

    void operator()(CommandResult result) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs the task on the shared runtime and answers with its result.
void answer_with(Reply reply, async::Task<CommandResult> task);

}  // namespace quorix::shell
