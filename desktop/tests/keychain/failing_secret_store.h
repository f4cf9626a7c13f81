// A secret store that hands every call to another one, except that stores under one service fail with a
// given text: a write that fails halfway through a sequence of writes, over a real store that the test can
// inspect afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "keychain/secret_store.h"

namespace quorix::testing {

class FailingSecretStore final : public keychain::SecretStore {
public:
    FailingSecretStore(std::shared_ptr<keychain::SecretStore> inner, std::string failing_service, std::string error)
        : inner_(std::move(inner)), failing_service_(std::move(failing_service)), error_(std::move(error)) {}

    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        return inner_->read(service, account);
    }
    Status store(std::string_view service, std::string_view account, std::string_view secret) override {
        if (service == failing_service_) return fail(error_);
        return inner_->store(service, account, secret);
    }
    Status remove(std::string_view service, std::string_view account) override {
        return inner_->remove(service, account);
    }

private:
    std::shared_ptr<keychain::SecretStore> inner_;
    std::string failing_service_;
    std::string error_;
};

}  // namespace quorix::testing
