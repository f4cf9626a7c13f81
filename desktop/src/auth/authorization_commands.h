// The bodies of the chooser page's two device-authorization commands, desktop_begin_authorization and
// desktop_poll_authorization, as the command handler runs them.
//
// The handler owns what comes before a body: it decodes the page's arguments ("connectionType": "workspace",
// "personal" or null; "switchAccount": a boolean or null) and refuses any call whose page is not the
// application's own bootstrap page before the body runs. A body supplies the defaults of absent arguments,
// runs the authorization service's step and answers the JSON the page receives (written compactly by the
// handler), or the service's sentence unchanged. The service is taken by shared pointer so that it outlives
// the task that runs the body.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/authorization_service.h"
#include "base/result.h"

namespace quorix::auth {

// Starts an authorization: a workspace connection when no type is given, without switching accounts when
// the flag is absent. Answers {"userCode": ..., "interval": ...}.
async::Task<Result<nlohmann::ordered_json>> desktop_begin_authorization(
    std::shared_ptr<AuthorizationService> service, std::optional<AuthorizationConnectionType> connection_type,
    std::optional<bool> switch_account);

// Polls the pending authorization. Answers {"status": "pending"}, or the granted connection with the stored
// profile or identity (the other written as null).
async::Task<Result<nlohmann::ordered_json>> desktop_poll_authorization(std::shared_ptr<AuthorizationService> service);

}  // namespace quorix::auth
