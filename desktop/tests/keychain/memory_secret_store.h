// An in-memory secret store for unit tests: items by service and account, a switch that makes every call
// fail with a given text, and a count of reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "keychain/secret_store.h"

namespace quorix::testing {

class MemorySecretStore final : public keychain::SecretStore {
public:
    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        ++reads;
        if (failure) return fail(*failure);
        auto found = items.find({std::string(service), std::string(account)});
        if (found == items.end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    }
    Status store(std::string_view service, std::string_view account, std::string_view secret) override {
        if (failure) return fail(*failure);
        items[{std::string(service), std::string(account)}] = std::string(secret);
        return {};
    }
    Status remove(std::string_view service, std::string_view account) override {
        if (failure) return fail(*failure);
        items.erase({std::string(service), std::string(account)});
        return {};
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    std::optional<std::string> failure;
    int reads = 0;
};

}  // namespace quorix::testing
