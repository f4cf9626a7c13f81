#include "commands/bodies.h"

#include "auth/device_authorization.h"
#include "browser_link/browser_link.h"
#include "commands/messages.h"
#include "recorder_window/recorder_window.h"

namespace quorix::desktop::commands {

async::Task<shell::CommandResult> not_available_task(std::string command) {
    co_return fail(messages::not_available_yet(command));
}

async::Task<shell::CommandResult> begin_authorization(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    const auth::AuthorizationConnectionType type =
        input.args.connection_type("connectionType").value_or(auth::AuthorizationConnectionType::Workspace);
    const bool switch_account = input.args.optional_boolean("switchAccount").value_or(false);
    Result<auth::AuthorizationStart> started = co_await (*state)->authorization->begin(type, switch_account);
    if (!started) co_return fail(started.error());
    co_return nlohmann::json(auth::to_json(*started));
}

async::Task<shell::CommandResult> poll_authorization(CommandInput input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) co_return fail(state.error());
    Result<auth::AuthorizationPoll> polled = co_await (*state)->authorization->poll();
    if (!polled) co_return fail(polled.error());
    co_return nlohmann::json(auth::to_json(*polled));
}

shell::CommandResult open_recorder_window(const CommandInput &input) {
    if (Status opened = open_recorder(*input.app, input.args.optional_text("preferredProfileId")); !opened)
        return fail(opened.error());
    return nlohmann::json(nullptr);
}

shell::CommandResult browser_link_status(const CommandInput &input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) return fail(state.error());
    return nlohmann::json(browser_link::to_json((*state)->browser_link->status()));
}

shell::CommandResult browser_link_pairing(const CommandInput &input) {
    Result<std::shared_ptr<DesktopState>> state = input.state();
    if (!state) return fail(state.error());
    return nlohmann::json(browser_link::to_json((*state)->browser_link->pairing()));
}

}  // namespace quorix::desktop::commands
