#include "auth/authorization_commands.h"

#include <utility>

namespace quorix::auth {

async::Task<Result<nlohmann::ordered_json>> desktop_begin_authorization(
    std::shared_ptr<AuthorizationService> service, std::optional<AuthorizationConnectionType> connection_type,
    std::optional<bool> switch_account) {
    auto starting =
        service->begin(connection_type.value_or(AuthorizationConnectionType::Workspace), switch_account.value_or(false));
    auto started = co_await std::move(starting);
    if (!started) co_return fail(started.error());
    co_return to_json(started.value());
}

async::Task<Result<nlohmann::ordered_json>> desktop_poll_authorization(std::shared_ptr<AuthorizationService> service) {
    auto polling = service->poll();
    auto polled = co_await std::move(polling);
    if (!polled) co_return fail(polled.error());
    co_return to_json(polled.value());
}

}  // namespace quorix::auth
