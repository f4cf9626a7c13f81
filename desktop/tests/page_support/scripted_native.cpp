/*
 * Plays a test's script against a page's calls: the handler records each call, tries the queued
 * step for its name, then the standing responder, and otherwise replies with an error. A queued
 * step without a responder parks the call's reply in held_, from where release takes it and
 * completes it. The setup methods only fill the two script maps, so a test may change the script
 * between calls. The handler keeps a pointer to this object, which must therefore outlive it.
 */
#include "page_support/scripted_native.h"

namespace quorix::pages::testing {

shell::CommandHandler ScriptedNative::handler() {
    return [this](shell::AppHandle &, const shell::CommandCall &call, shell::Reply reply) {
        calls_.push_back(RecordedCall{call.name, call.args, call.window_label, call.sender_url});
        // A copy, because a responder may clear the calls or cause another one, and either would
        // leave a reference into calls_ dangling.
        const RecordedCall recorded = calls_.back();
        if (auto queue = queued_.find(call.name); queue != queued_.end() && !queue->second.empty()) {
            // The step leaves the queue before its responder runs, so a responder can queue more
            // steps for the same name or reset the script.
            Step step = std::move(queue->second.front());
            queue->second.pop_front();
            if (!step.respond) {
                held_[call.name].push_back(std::move(reply));
                return true;
            }
            reply((*step.respond)(recorded));
            return true;
        }
        if (auto standing = standing_.find(call.name); standing != standing_.end()) {
            reply(standing->second(recorded));
            return true;
        }
        reply(quorix::fail("no scripted answer for " + call.name));
        return true;
    };
}

void ScriptedNative::on(const std::string &name, Responder responder) { standing_[name] = std::move(responder); }

void ScriptedNative::answer(const std::string &name, nlohmann::json value) {
    // The captured value is copied out on each call, so repeated calls get equal answers.
    on(name, [value = std::move(value)](const RecordedCall &) -> shell::CommandResult { return value; });
}

void ScriptedNative::fail(const std::string &name, std::string error) {
    on(name, [error = std::move(error)](const RecordedCall &) -> shell::CommandResult { return quorix::fail(error); });
}

void ScriptedNative::once(const std::string &name, Responder responder) {
    queued_[name].push_back(Step{std::move(responder)});
}

void ScriptedNative::answer_once(const std::string &name, nlohmann::json value) {
    once(name, [value = std::move(value)](const RecordedCall &) -> shell::CommandResult { return value; });
}

void ScriptedNative::fail_once(const std::string &name, std::string error) {
    once(name, [error = std::move(error)](const RecordedCall &) -> shell::CommandResult { return quorix::fail(error); });
}

void ScriptedNative::hold_once(const std::string &name) { queued_[name].push_back(Step{std::nullopt}); }

bool ScriptedNative::release(const std::string &name, shell::CommandResult result) {
    auto found = held_.find(name);
    if (found == held_.end() || found->second.empty()) return false;
    // Taken off the queue before it is called, so whatever the reply sets off already sees the
    // next held call in front.
    shell::Reply reply = std::move(found->second.front());
    found->second.pop_front();
    reply(std::move(result));
    return true;
}

std::size_t ScriptedNative::held(const std::string &name) const {
    auto found = held_.find(name);
    return found == held_.end() ? 0 : found->second.size();
}

std::vector<RecordedCall> ScriptedNative::calls(std::string_view name) const {
    std::vector<RecordedCall> out;
    for (const RecordedCall &call : calls_)
        if (call.name == name) out.push_back(call);
    return out;
}

std::vector<std::string> ScriptedNative::call_names() const {
    std::vector<std::string> out;
    for (const RecordedCall &call : calls_) out.push_back(call.name);
    return out;
}

void ScriptedNative::reset() {
    queued_.clear();
    standing_.clear();
    held_.clear();
    calls_.clear();
}

}  // namespace quorix::pages::testing
