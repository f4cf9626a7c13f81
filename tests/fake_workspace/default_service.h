// The fake's default answers: the account API's operations over one consistent account, with the little state
// they need (device codes handed out, token serial numbers, the assistant's settings and memories).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_workspace/fake_workspace.h"

namespace quorix::testing {

class DefaultService {
public:
    explicit DefaultService(std::string origin);

    // The answer of the operation the request names; none when it names no operation of the API.
    std::optional<Answer> answer(const LoggedRequest &request);

private:
    Answer start_authorization(const LoggedRequest &request);
    Answer poll_token(const LoggedRequest &request);
    Answer refresh(const LoggedRequest &request);
    Answer update_assistant(const LoggedRequest &request);
    Answer forget_memory(const std::string &id);
    Answer delete_all_memories(const LoggedRequest &request);
    Answer promote_memory(const LoggedRequest &request);

    nlohmann::json workspace_grant();
    nlohmann::json personal_grant();
    nlohmann::json authority() const;
    nlohmann::json assistant_record() const;
    std::string serial();

    std::string origin_;
    std::mutex mutex_;
    int serial_ = 0;
    std::map<std::string, std::string> device_codes_;  // code -> connection type
    nlohmann::json assistant_;
    nlohmann::json memories_;
};

}  // namespace quorix::testing
