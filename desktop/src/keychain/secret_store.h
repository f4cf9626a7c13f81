// The platform's store of generic-password items, as the keychain module sees it.
//
// An item is identified by exactly two texts, a service and an account, and holds opaque bytes. The
// program's only implementation is the Secret Service (secret_service/); the tests add an in-memory one.
// Errors are the store's own text, which the keychain module places in its sentences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorix::keychain {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's bytes; none when no such item exists.
    virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
    // Creates the item, or replaces the data of the existing one.
    virtual Status store(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Deletes the item; deleting what does not exist succeeds.
    virtual Status remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace quorix::keychain
