// The bodies of the chooser page's six personal-assistant commands, as the command handler runs them once it
// has decoded the arguments and the calling page passed the bootstrap guard.
//
// Each body loads the profile store afresh, finds the connected identity and its personal token
// (keychain::personal_identity_and_token, whose sentences come first, whatever the other arguments), and
// makes its one request through the authorization service. What the answer changes in the store (the
// refreshed identity, a memory count) is written in one ProfileStore::update: a fresh load under the
// process's store lock that edits only that identity, so whatever another command saved during the request
// is kept. An identity removed during the request is not written back: the memory commands answer as if
// saved, and the settings update refuses with the connect sentence, storing nothing.
//
// Answers are JSON values the handler writes compactly: the updated identity, the memories, null, the
// export text as a string, or the workspace copy's code and expiry.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/authorization_service.h"
#include "base/result.h"

namespace quorix::auth {

async::Task<Result<nlohmann::ordered_json>> desktop_update_personal_assistant(
    std::shared_ptr<AuthorizationService> service, std::string user_id, AssistantSettings settings);

async::Task<Result<nlohmann::ordered_json>> desktop_list_personal_memories(std::shared_ptr<AuthorizationService> service,
                                                                           std::string user_id);

async::Task<Result<nlohmann::ordered_json>> desktop_forget_personal_memory(std::shared_ptr<AuthorizationService> service,
                                                                           std::string user_id, std::string memory_id);

async::Task<Result<nlohmann::ordered_json>> desktop_delete_all_personal_memories(
    std::shared_ptr<AuthorizationService> service, std::string user_id);

async::Task<Result<nlohmann::ordered_json>> desktop_export_personal_memories(
    std::shared_ptr<AuthorizationService> service, std::string user_id);

async::Task<Result<nlohmann::ordered_json>> desktop_create_personal_workspace_promotion(
    std::shared_ptr<AuthorizationService> service, std::string user_id, std::string memory_id);

}  // namespace quorix::auth
