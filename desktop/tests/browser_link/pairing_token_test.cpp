// Where the pairing token comes from, over an in-memory secret store: the stored token, the older
// application's pairing file, or a new one; and what is stored.
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "../keychain/memory_secret_store.h"
#include "browser_link/pairing_token.h"
#include "temp_dir.h"

using namespace quorix;
using namespace quorix::browser_link;
using quorix::testing::MemorySecretStore;
using quorix::testing::TempDir;
using quorix::testing::write_bytes;

namespace {

// Checks where a pairing token comes from, with a map in memory as the secret store and a
// temporary folder for the older file. A stored token that isn't empty wins, then the token in the
// older file, then a new random one; whichever wasn't stored yet is stored before it is returned.
// Failures to read or to store end the call with a sentence instead of a token. This pair of
// service and account is the key under which the tests place and find the item.
const std::pair<std::string, std::string> kItem{"ai.quorix.desktop.browser-link-token", "device"};

// A UUID without its hyphens: 12 + 1 + 3 + 1 + 15 = 32 digits. The 13th is the version, 4, and the
// 17th holds the variant bits 10, which leaves only 8, 9, a or b.
bool is_uuid_v4_hex(const std::string &token) {
    static const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    return std::regex_match(token, form);
}

// Reads from an in-memory store, refuses every store.
class ReadOnlyStore final : public keychain::SecretStore {
public:
    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        return inner.read(service, account);
    }
    // The text reappears at the end of the sentence the caller gets, which is how the test knows
    // where the failure came from.
    Status store(std::string_view, std::string_view, std::string_view) override { return fail("read-only"); }
    Status remove(std::string_view, std::string_view) override { return fail("read-only"); }
    // Left empty by the test, so a read succeeds and finds nothing, and the call goes on to the
    // store that fails.
    MemorySecretStore inner;
};

TEST(LegacyPairingFile, GivesOnlyANonEmptyTokenString) {
    struct Case {
        const char *name;
        std::optional<std::string> contents;  // none: no file
        std::optional<std::string> token;
    };
    // Every kind of unusable file gives the same answer, none, so a damaged file leads to a new
    // token and not to an error. The row that isn't JSON lacks just its last closing brace, so a
    // token that could be picked out of broken text isn't taken either.
    const Case cases[] = {
        {"token", R"({"version":2,"pairing":{"token":"old-token","port":47331}})", "old-token"},
        {"repeated key keeps the last", R"({"pairing":{"token":"a","token":"b"}})", "b"},
        {"no file", std::nullopt, std::nullopt},
        {"empty token", R"({"pairing":{"token":""}})", std::nullopt},
        {"numeric token", R"({"pairing":{"token":5}})", std::nullopt},
        {"no token", R"({"pairing":{}})", std::nullopt},
        {"pairing not an object", R"({"pairing":["token"]})", std::nullopt},
        {"token at the top", R"({"token":"t"})", std::nullopt},
        {"not JSON", R"({"pairing":{"token":"t"})", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so that the case without a file can't find the one written
        // before it.
        TempDir dir;
        const auto file = dir / "extension-bridge.json";
        if (c.contents) write_bytes(file, *c.contents);
        EXPECT_EQ(read_legacy_pairing_token(file), c.token) << c.name;
    }
    TempDir dir;
    EXPECT_EQ(read_legacy_pairing_token(dir.path()), std::nullopt) << "a folder";
}

TEST(ObtainPairingToken, UsesTheStoredTokenElseAdoptsOrMakesOneAndStoresIt) {
    TempDir dir;
    const auto legacy = dir / "extension-bridge.json";
    write_bytes(legacy, R"({"pairing":{"token":"old-token"}})");

    {  // A stored token is used unchanged, and nothing is read or written besides.
        auto store = std::make_shared<MemorySecretStore>();
        store->items[kItem] = "stored-token";
        // The keychain shares the store with the test, which can therefore look at the items after
        // the call.
        auto token = obtain_pairing_token(keychain::Keychain(store), legacy);
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_EQ(*token, "stored-token");
        // The older file holds a different token at this point, and it is neither returned nor
        // added.
        EXPECT_EQ(store->items.size(), 1u);
    }
    for (const auto &stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // No item, or an empty one: the legacy token is adopted and stored.
        auto store = std::make_shared<MemorySecretStore>();
        if (stored) store->items[kItem] = *stored;
        auto token = obtain_pairing_token(keychain::Keychain(store), legacy);
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_EQ(*token, "old-token");
        EXPECT_EQ(store->items[kItem], "old-token");
    }
    for (const auto &file : {std::optional<std::filesystem::path>(), std::optional(dir / "none.json")}) {
        // No legacy file (or no folder for one at all): a new token is made and stored.
        auto store = std::make_shared<MemorySecretStore>();
        auto token = obtain_pairing_token(keychain::Keychain(store), file);
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_TRUE(is_uuid_v4_hex(*token)) << *token;
        EXPECT_EQ(store->items[kItem], *token);
        auto again = obtain_pairing_token(keychain::Keychain(store), file);
        // New tokens are random, so an equal one shows that the second call took the stored token.
        EXPECT_EQ(*again, *token);
    }
}

TEST(ObtainPairingToken, FailsWithTheKeychainsSentences) {
    auto failing = std::make_shared<MemorySecretStore>();
    // A read that fails is not the same as finding nothing: the call stops here and doesn't
    // replace a token that may still exist.
    failing->failure = "locked";
    auto unreadable = obtain_pairing_token(keychain::Keychain(failing), std::nullopt);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), "Could not read the Quorix Link credential from Keychain: locked");

    auto not_text = std::make_shared<MemorySecretStore>();
    // The byte 0xff occurs in no valid UTF-8 text. The item is refused, and not treated as missing
    // the way an empty one is.
    not_text->items[kItem] = "\xff";
    auto refused = obtain_pairing_token(keychain::Keychain(not_text), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The Quorix Link Keychain credential is not valid UTF-8");

    // A token was made but couldn't be kept. It isn't handed out, since the next start would not
    // find it and would make another.
    auto read_only = std::make_shared<ReadOnlyStore>();
    auto unstored = obtain_pairing_token(keychain::Keychain(read_only), std::nullopt);
    ASSERT_FALSE(unstored.ok());
    EXPECT_EQ(unstored.error(), "Could not store the Quorix Link credential in Keychain: read-only");
}

TEST(NewPairingToken, IsARandomVersion4UuidIn32HexDigits) {
    const auto first = new_pairing_token();
    const auto second = new_pairing_token();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(is_uuid_v4_hex(*first)) << *first;
    // The version and variant take 6 of the 128 bits, so two tokens from a good random source
    // practically can't be equal.
    EXPECT_NE(*first, *second);
}

TEST(PairingTokenMatches, NeedsTheSameLengthAndBytes) {
    EXPECT_TRUE(pairing_token_matches("0123abcd", "0123abcd"));
    EXPECT_FALSE(pairing_token_matches("0123abcD", "0123abcd"));
    // One character short and, in the next line, one too long: a common beginning is not enough in
    // either direction.
    EXPECT_FALSE(pairing_token_matches("0123abc", "0123abcd"));
    EXPECT_FALSE(pairing_token_matches("0123abcde", "0123abcd"));
    EXPECT_FALSE(pairing_token_matches("", "0123abcd"));
}

}  // namespace
