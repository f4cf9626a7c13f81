// The secret store of a Linux desktop: the freedesktop.org Secret Service (GNOME Keyring, KWallet...),
// reached through libsecret on the session bus.
//
// Items carry exactly the two attributes "service" and "account" (no schema-name attribute), so items
// written by other tools under the same pair are the same items. Stores go to the default collection and
// replace an item with the same attributes.
//
// No call can hang the program: a locked collection may ask for an unlock prompt that nobody answers, and a
// service may accept a call and never reply. Every call therefore runs asynchronously on one process-wide
// libsecret thread while the caller waits at most options.time_limit; after that the call is cancelled and
// reported as failed with the time-out as its error text. An item that stays locked (its unlock prompt was
// dismissed or could not open) is a failure too, never an absent token. There is deliberately no fallback to
// a plain file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "keychain/secret_store.h"

namespace quorix::secret_service {

struct SecretServiceOptions {
    // The longest a caller waits for one read, store or delete.
    std::chrono::milliseconds time_limit{5000};
};

class SecretServiceStore final : public keychain::SecretStore {
public:
    explicit SecretServiceStore(SecretServiceOptions options = {}) : options_(options) {}

    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
    Status store(std::string_view service, std::string_view account, std::string_view secret) override;
    Status remove(std::string_view service, std::string_view account) override;

private:
    SecretServiceOptions options_;
};

// The error text of a call that ran out of time, e.g. "the Secret Service did not answer within 5 seconds".
std::string time_out_error(std::chrono::milliseconds limit);

}  // namespace quorix::secret_service
