// The native side of a page test, played from the test's script: a command handler that records every call
// a page makes (name, arguments, calling window, sender address) and answers it from what the test set up.
//
// Per command name, one-time responders queue in order and are used first; after them the standing
// responder answers every further call. A call with neither is answered with the error
// "no scripted answer for {name}", so a page that calls something the test did not expect shows it. A held
// call is not answered until the test releases it, which lets a test look at the page while a call runs.
//
// Everything runs on the shell's main thread (the test thread in a page test): no locking.
#pragma once

#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::pages::testing {

struct RecordedCall {
    std::string name;
    nlohmann::json args;
    std::string window_label;
    std::string sender_url;
};

class ScriptedNative {
public:
    // Answers a call; a held call's answer comes from `release` instead.
    using Responder = std::function<shell::CommandResult(const RecordedCall &call)>;

    // The handler for ShellOptions::commands. It takes every name.
    shell::CommandHandler handler();

    // Every call of `name` after the queued ones.
    void on(const std::string &name, Responder responder);
    void answer(const std::string &name, nlohmann::json value);
    void fail(const std::string &name, std::string error);

    // The next call of `name` only, after those queued before.
    void once(const std::string &name, Responder responder);
    void answer_once(const std::string &name, nlohmann::json value);
    void fail_once(const std::string &name, std::string error);
    // The next call of `name` waits for `release`.
    void hold_once(const std::string &name);

    // Answers the oldest held call of `name`; false when none is held.
    bool release(const std::string &name, shell::CommandResult result);
    std::size_t held(const std::string &name) const;

    const std::vector<RecordedCall> &calls() const { return calls_; }
    std::vector<RecordedCall> calls(std::string_view name) const;
    std::vector<std::string> call_names() const;
    void clear_calls() { calls_.clear(); }

    // Forgets the script, the calls and any held call (a held page call then gets the shell's no-answer
    // error).
    void reset();

private:
    struct Step {
        std::optional<Responder> respond;  // none: hold the call
    };
    std::map<std::string, std::deque<Step>, std::less<>> queued_;
    std::map<std::string, Responder, std::less<>> standing_;
    std::map<std::string, std::deque<shell::Reply>, std::less<>> held_;
    std::vector<RecordedCall> calls_;
};

}  // namespace quorix::pages::testing
