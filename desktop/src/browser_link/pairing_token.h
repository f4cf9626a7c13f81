// The pairing token: the secret a browser extension presents in its hello. It lives in the secret store
// (service "ai.quorix.desktop.browser-link-token", account "device") and is fixed for the life of the link.
//
// At start-up a stored, non-empty token is used as it is. Without one, the token the older stand-alone
// meetings application kept in its pairing file is adopted, so an extension paired with that application
// keeps working; failing that a new random token is made. An adopted or new token is stored before it is
// used, and a store that fails stops start-up: a token the store does not hold would change at every start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "keychain/keychain.h"

namespace quorix::browser_link {

// The older application's pairing file, extension-bridge.json in its folder; none without a data root.
std::optional<std::filesystem::path> legacy_pairing_file();

// The non-empty text at "/pairing/token" of the file; none for every failure (no file, unreadable, not
// JSON, missing, not a string, empty).
std::optional<std::string> read_legacy_pairing_token(const std::filesystem::path &file);

// The stored token, else the legacy file's, else a new one; stores the second and third kind. Fails with the
// keychain's read or store sentence.
Result<std::string> obtain_pairing_token(const keychain::Keychain &keychain,
                                         const std::optional<std::filesystem::path> &legacy_file);

// A random version-4 UUID as 32 lower-case hexadecimal digits, no hyphens.
Result<std::string> new_pairing_token();

// Whether a presented token equals the link's, in time that does not depend on where they differ.
bool pairing_token_matches(std::string_view presented, std::string_view expected);

}  // namespace quorix::browser_link
