/*
 * Supplies the secret that a browser extension must present, and compares it with what arrives.
 * The keychain is asked first, then the older pairing file, and only then is a new token made; a
 * token from either of the last two is saved to the keychain before it is returned.
 */
#include "browser_link/pairing_token.h"

#include <fstream>
#include <iterator>

#include <openssl/crypto.h>

#include "base/sentence.h"
#include "json/strict_reader.h"
#include "random/random.h"
#include "storage/storage.h"

namespace quorix::browser_link {
namespace {

constexpr const char *kLegacyPairingFileName = "extension-bridge.json";

}  // namespace

std::optional<std::filesystem::path> legacy_pairing_file() {
    auto folder = storage::legacy_meetings_directory();
    if (!folder) return std::nullopt;
    return *folder / kLegacyPairingFileName;
}

std::optional<std::string> read_legacy_pairing_token(const std::filesystem::path &file) {
    std::error_code error;
    // The error_code overload reports a file system failure as false instead of throwing, so an
    // unreadable path counts as no token.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::string text;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
    } catch (const std::exception &) {  // the stream library reports some read errors by throwing
        return std::nullopt;
    }
    auto document = json::parse(text);
    if (!document) return std::nullopt;
    // Each step passes null on, so a wrong shape at any level ends in none:
    // {"pairing":{"token":"abc"}} gives abc, while {"pairing":"abc"} gives nothing.
    const json::Value *pairing = document->is_object() ? document->last("pairing") : nullptr;
    const json::Value *token = pairing && pairing->is_object() ? pairing->last("token") : nullptr;
    const std::string *value = token ? token->as_string() : nullptr;
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

Result<std::string> obtain_pairing_token(const keychain::Keychain &keychain,
                                         const std::optional<std::filesystem::path> &legacy_file) {
    auto stored = keychain.get_browser_link_token();
    // A keychain failure is not taken for a missing token, since going on could overwrite one that
    // extensions are already paired with.
    if (!stored) return fail(std::move(stored.error()));
    if (*stored && !(*stored)->empty()) return std::move(**stored);

    std::optional<std::string> token;
    if (legacy_file) token = read_legacy_pairing_token(*legacy_file);
    if (!token) {
        auto made = new_pairing_token();
        if (!made) return fail(std::move(made.error()));
        token = std::move(*made);
    }
    // If saving fails the token is withheld; a new one handed out unsaved would be unknown at the
    // next call.
    if (auto saved = keychain.set_browser_link_token(*token); !saved) return fail(saved.error());
    return std::move(*token);
}

Result<std::string> new_pairing_token() {
    auto token = random::uuid_v4_hex();
    if (!token) return fail(with_cause("Could not create a Quorix Link pairing token", token.error()));
    return token;
}

bool pairing_token_matches(std::string_view presented, std::string_view expected) {
    // The length is not secret (every token the link makes has 32 digits); the bytes are.
    if (presented.size() != expected.size()) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, whereas an ordinary comparison
    // may stop early and reveal how much matched.
    return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace quorix::browser_link
