// The keychain module over an in-memory store: which item each function touches, the sentence each failure
// gives, and the lookup of a personal connection.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "memory_secret_store.h"

using namespace quorix;
using keychain::Keychain;
using quorix::testing::MemorySecretStore;

namespace {

// The test and the keychain share one store, so a test can plant items, set failures and inspect
// what was written behind the keychain's back. `store` must stay declared first, because
// `keychain` is initialised from it.
struct Fixture {
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    Keychain keychain{store};
};

using Read = std::function<Result<std::optional<std::string>>(const Keychain &)>;
using Write = std::function<Status(const Keychain &)>;

// One row per kind of credential: the item it should use, calls to its functions, and the exact
// sentences expected. Both tests below run over all rows, so a new kind needs only a new row.
struct Kind {
    const char *name;
    const char *service;
    const char *account;
    Read read;
    Write store;   // stores "token"
    Write remove;  // empty for the pairing token, which is never deleted
    const char *read_error;
    const char *not_utf8;
    const char *store_error;
    const char *remove_error;
};

// Rows are filled by position, so their order must follow the fields of Kind. The "boom" ending
// the store failures is the text the failure test puts into the store. The pairing token has an
// empty `remove` and a null `remove_error`; the loops must stop before using either.
const std::vector<Kind> &kinds() {
    static const std::vector<Kind> all = {
        {"access token", "ai.quorix.desktop.workspace-token", "acme-ba7816bf",
         [](const Keychain &k) { return k.get_token("acme-ba7816bf"); },
         [](const Keychain &k) { return k.set_token("acme-ba7816bf", "token"); },
         [](const Keychain &k) { return k.delete_token("acme-ba7816bf"); },
         "Could not read the Quorix credential from Keychain: boom",
         "The Quorix Keychain credential is not valid UTF-8",
         "Could not store the Quorix credential in Keychain: boom",
         "Could not remove the Quorix credential from Keychain: boom"},
        {"refresh token", "ai.quorix.desktop.workspace-refresh-token", "acme-ba7816bf",
         [](const Keychain &k) { return k.get_refresh_token("acme-ba7816bf"); },
         [](const Keychain &k) { return k.set_refresh_token("acme-ba7816bf", "token"); },
         [](const Keychain &k) { return k.delete_refresh_token("acme-ba7816bf"); },
         "Could not read the Quorix refresh credential from Keychain: boom",
         "The Quorix refresh credential is not valid UTF-8",
         "Could not store the Quorix refresh credential in Keychain: boom",
         "Could not remove the Quorix refresh credential from Keychain: boom"},
        {"personal token", "ai.quorix.desktop.personal-token", "personal-ba7816bf8f01cfea414140de",
         [](const Keychain &k) { return k.get_personal_token("personal-ba7816bf8f01cfea414140de"); },
         [](const Keychain &k) { return k.set_personal_token("personal-ba7816bf8f01cfea414140de", "token"); },
         [](const Keychain &k) { return k.delete_personal_token("personal-ba7816bf8f01cfea414140de"); },
         "Could not read the Quorix personal credential from Keychain: boom",
         "The Quorix personal Keychain credential is not valid UTF-8",
         "Could not store the Quorix personal credential in Keychain: boom",
         "Could not remove the Quorix personal credential from Keychain: boom"},
        {"pairing token", "ai.quorix.desktop.browser-link-token", "device",
         [](const Keychain &k) { return k.get_browser_link_token(); },
         [](const Keychain &k) { return k.set_browser_link_token("token"); }, {},
         "Could not read the Quorix Link credential from Keychain: boom",
         "The Quorix Link Keychain credential is not valid UTF-8",
         "Could not store the Quorix Link credential in Keychain: boom", nullptr},
    };
    return all;
}

TEST(Keychain, EachKindUsesItsOwnItem) {
    for (const auto &kind : kinds()) {
        Fixture f;
        // A missing item is a success holding an empty optional, not an error.
        auto none = kind.read(f.keychain);
        ASSERT_TRUE(none.ok()) << kind.name;
        EXPECT_FALSE(*none) << kind.name;

        // Planted directly in the store, so the read is checked apart from the module's own
        // writing. The two escaped bytes are one UTF-8 letter: text beyond ASCII must come back
        // unchanged.
        f.store->items[{kind.service, kind.account}] = "t\xc3\xb6ken";
        auto found = kind.read(f.keychain);
        ASSERT_TRUE(found.ok()) << kind.name;
        // The first star opens the result, the second the optional inside it.
        EXPECT_EQ(**found, "t\xc3\xb6ken") << kind.name;
        if (!kind.store) continue;

        // The planted item sits under the same key, so it has to go first; otherwise a write that
        // did nothing would still leave one item behind.
        f.store->items.clear();
        ASSERT_TRUE(kind.store(f.keychain).ok()) << kind.name;
        // Exactly one item means the write touched no other kind's service. It also guards the
        // begin() calls below.
        ASSERT_EQ(f.store->items.size(), 1u) << kind.name;
        EXPECT_EQ(f.store->items.begin()->first, (std::pair<std::string, std::string>{kind.service, kind.account}));
        EXPECT_EQ(f.store->items.begin()->second, "token");
        // An empty std::function tests as false, and calling it would throw
        // std::bad_function_call; the pairing token's row ends here.
        if (!kind.remove) continue;
        ASSERT_TRUE(kind.remove(f.keychain).ok()) << kind.name;
        EXPECT_TRUE(f.store->items.empty()) << kind.name;
    }
}

TEST(Keychain, EachFailureGivesItsKindsSentence) {
    for (const auto &kind : kinds()) {
        Fixture f;
        // Neither byte can occur in UTF-8. The store itself returns them without complaint, so
        // this error has to come from the keychain module's own check.
        f.store->items[{kind.service, kind.account}] = "\xff\xfe";
        auto not_text = kind.read(f.keychain);
        ASSERT_FALSE(not_text.ok()) << kind.name;
        EXPECT_EQ(not_text.error(), kind.not_utf8);

        // The invalid bytes are still stored, yet the next read must report the store's failure:
        // the failure is set last so that both read sentences can be checked on one fixture.
        f.store->failure = "boom";
        auto read = kind.read(f.keychain);
        ASSERT_FALSE(read.ok()) << kind.name;
        EXPECT_EQ(read.error(), kind.read_error);
        if (!kind.store) continue;
        auto stored = kind.store(f.keychain);
        ASSERT_FALSE(stored.ok()) << kind.name;
        EXPECT_EQ(stored.error(), kind.store_error);
        if (!kind.remove) continue;
        auto removed = kind.remove(f.keychain);
        ASSERT_FALSE(removed.ok()) << kind.name;
        EXPECT_EQ(removed.error(), kind.remove_error);
    }
}

// The expiry is passed as raw text, not as a time, so that a test can also supply one that does
// not parse, such as "tomorrow".
profiles::DesktopIdentity identity(const char *user_id, const char *expires_at, const char *label = "Ana") {
    profiles::DesktopIdentity i;
    i.user_id = user_id;
    i.user_label = label;
    i.expires_at = expires_at;
    return i;
}

TEST(PersonalIdentityAndToken, FindsACurrentConnectionAndItsToken) {
    Fixture f;
    // The current time is a fixed argument, so the outcome does not depend on the clock. It sits
    // right on the boundary: an expiry of 00:00:00Z equals it and counts as expired, while
    // 00:00:01Z, one second later, is still current.
    const auto now = *profiles::parse_rfc3339("2030-01-01T00:00:00Z");
    const std::vector<profiles::DesktopIdentity> identities = {
        identity("other", "2031-01-01T00:00:00Z"),
        identity("abc", "2030-01-01T00:00:01Z", "first"),
        identity("abc", "2031-01-01T00:00:00Z", "second"),
        identity("expired", "2030-01-01T00:00:00Z"),
        identity("broken", "tomorrow"),
        identity("tokenless", "2031-01-01T00:00:00Z"),
    };
    // Only "abc" gets a secret. "tokenless" has a valid expiry but no item, which makes the
    // missing token the sole reason for its failure.
    f.store->items[{"ai.quorix.desktop.personal-token", profiles::personal_token_id("abc")}] = "secret";

    auto found = keychain::personal_identity_and_token(f.keychain, identities, "abc", now);
    ASSERT_TRUE(found.ok()) << found.error();
    // Both "abc" entries are current and the second lasts a year longer, but position decides, not
    // the later expiry.
    EXPECT_EQ(found->identity, identities[1]);  // the first in store order
    EXPECT_EQ(found->token, "secret");

    struct Case {
        const char *user_id;
        const char *error;
        int reads;  // of the secret store
    };
    // "ABC" fails like an unknown user, so ids are compared with case. Zero reads show that the
    // identity and its expiry are checked before the store is asked; only "tokenless" gets as far
    // as one read.
    const Case cases[] = {
        {"nobody", "Connect this Quorix account before managing its assistant", 0},
        {"ABC", "Connect this Quorix account before managing its assistant", 0},
        {"expired", "This Quorix account connection expired and needs to be connected again", 0},
        {"broken", "The saved Quorix account credential expiry is invalid", 0},
        {"tokenless", "This Quorix account needs to be connected again", 1},
    };
    for (const auto &c : cases) {
        // The counter adds up across calls, including the successful lookup above, so each case
        // starts from zero.
        f.store->reads = 0;
        auto failed = keychain::personal_identity_and_token(f.keychain, identities, c.user_id, now);
        ASSERT_FALSE(failed.ok()) << c.user_id;
        EXPECT_EQ(failed.error(), c.error) << c.user_id;
        EXPECT_EQ(f.store->reads, c.reads) << c.user_id;
    }

    // This is the same lookup that succeeded above, so the store's failure alone changes the
    // outcome. It must be reported as unreadable, not as a missing token that asks the user to
    // connect again.
    f.store->failure = "locked";
    auto unreadable = keychain::personal_identity_and_token(f.keychain, identities, "abc", now);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), "Could not read the Quorix personal credential from Keychain: locked");
}

}  // namespace
