// The keychain module against a real Secret Service (gnome-keyring in a private session, see
// tests/facilities/with-keyring), checked from outside with secret-tool.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "secret_service/secret_service_store.h"
#include "secret_tool.h"

using namespace quorix;
using quorix::testing::search_with_secret_tool;
using quorix::testing::store_with_secret_tool;

namespace {

// Drives a Keychain over the real SecretServiceStore and looks at the same items from a second
// program, secret-tool, so that both the values and the stored layout are checked. The fixture
// builds a new Keychain for each test, but the items live in the service's keyring and outlast the
// test that wrote them. Tests therefore keep to their own account names, such as twice-1 and
// pair-1. The last test turns the direction round: secret-tool writes and the Keychain reads.
const char *kAccess = "ai.quorix.desktop.workspace-token";
const char *kRefresh = "ai.quorix.desktop.workspace-refresh-token";
const char *kPersonal = "ai.quorix.desktop.personal-token";
const char *kLink = "ai.quorix.desktop.browser-link-token";

// Resumes one character past each match, so overlapping matches count too: "aa" is found twice in
// "aaa". The needles used here cannot overlap themselves, which makes the result the number of
// printed lines that hold them.
int count_of(const std::string &text, const std::string &needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class SecretServiceKeychain : public ::testing::Test {
protected:
    keychain::Keychain keychain{std::make_shared<secret_service::SecretServiceStore>()};
};

TEST_F(SecretServiceKeychain, StoringTwiceLeavesOneItemWithTheSecondValue) {
    ASSERT_TRUE(keychain.set_token("twice-1", "first").ok());
    ASSERT_TRUE(keychain.set_token("twice-1", "second").ok());
    // The first star opens the Result, the second the optional inside it. With a single star, as
    // in the absence checks below, the test is whether a token exists at all.
    EXPECT_EQ(**keychain.get_token("twice-1"), "second");

    const auto found = search_with_secret_tool(kAccess, "twice-1");
    EXPECT_EQ(count_of(found, "secret = "), 1) << found;
    // The newline in the needle pins the end of the value; without it a longer secret that begins
    // with "second" would pass as well.
    EXPECT_NE(found.find("secret = second\n"), std::string::npos) << found;
    // Exactly the two identifying attributes.
    EXPECT_EQ(count_of(found, "attribute."), 2) << found;
    EXPECT_NE(found.find("attribute.service = ai.quorix.desktop.workspace-token\n"), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.account = twice-1\n"), std::string::npos) << found;
}

TEST_F(SecretServiceKeychain, AccessAndRefreshTokensAreSeparateItems) {
    ASSERT_TRUE(keychain.set_token("pair-1", "access").ok());
    ASSERT_TRUE(keychain.set_refresh_token("pair-1", "refresh").ok());
    EXPECT_EQ(count_of(search_with_secret_tool(kAccess, "pair-1"), "secret = "), 1);
    EXPECT_EQ(count_of(search_with_secret_tool(kRefresh, "pair-1"), "secret = "), 1);

    // Both items share the account pair-1 and differ just in their service, so a delete that
    // matched by account alone would also take the refresh token.
    ASSERT_TRUE(keychain.delete_token("pair-1").ok());
    EXPECT_FALSE(*keychain.get_token("pair-1"));
    EXPECT_EQ(**keychain.get_refresh_token("pair-1"), "refresh");
}

TEST_F(SecretServiceKeychain, MissingItemsReadAsNoneAndDeleteAsSuccess) {
    EXPECT_FALSE(*keychain.get_token("never-stored"));
    // The link token has no account argument to set it apart, so this needs a keyring where no
    // link item has been stored yet. The test below stores one and leaves it there.
    EXPECT_FALSE(*keychain.get_browser_link_token());
    EXPECT_TRUE(keychain.delete_personal_token("never-stored").ok());

    // The escapes are the UTF-8 bytes of é and €, which shows that multi-byte text survives the
    // round trip. The first escape run ends at the r because r is not a hex digit.
    ASSERT_TRUE(keychain.set_personal_token("gone-1", "p\xc3\xa9rsonal \xe2\x82\xac").ok());
    EXPECT_EQ(**keychain.get_personal_token("gone-1"), "p\xc3\xa9rsonal \xe2\x82\xac");
    EXPECT_TRUE(keychain.delete_personal_token("gone-1").ok());
    // The item is already gone at this point: deleting twice must succeed both times.
    EXPECT_TRUE(keychain.delete_personal_token("gone-1").ok());
    EXPECT_FALSE(*keychain.get_personal_token("gone-1"));
}

TEST_F(SecretServiceKeychain, ItemsWrittenByAnotherProgramAreReadAndCheckedForUtf8) {
    struct Case {
        const char *service;
        const char *account;
        std::function<Result<std::optional<std::string>>()> read;
        const char *not_utf8;
    };
    const Case cases[] = {
        {kAccess, "other-1", [&] { return keychain.get_token("other-1"); },
         "The Quorix Keychain credential is not valid UTF-8"},
        {kRefresh, "other-1", [&] { return keychain.get_refresh_token("other-1"); },
         "The Quorix refresh credential is not valid UTF-8"},
        {kPersonal, "other-1", [&] { return keychain.get_personal_token("other-1"); },
         "The Quorix personal Keychain credential is not valid UTF-8"},
        {kLink, "device", [&] { return keychain.get_browser_link_token(); },
         "The Quorix Link Keychain credential is not valid UTF-8"},
    };
    for (const auto &c : cases) {
        store_with_secret_tool(c.service, c.account, "from elsewhere");
        auto read = c.read();
        ASSERT_TRUE(read.ok()) << c.service << ": " << read.error();
        EXPECT_EQ(**read, "from elsewhere") << c.service;

        // The bytes 0xff and 0xfe cannot occur anywhere in UTF-8. The write uses the same service
        // and account as before, so the next read has to meet these bytes and not the earlier
        // text.
        store_with_secret_tool(c.service, c.account, "\xff\xfe not text");
        auto refused = c.read();
        ASSERT_FALSE(refused.ok()) << c.service;
        EXPECT_EQ(refused.error(), c.not_utf8);
    }
}

}  // namespace
