// The pairing token against a real Secret Service, seen from outside with secret-tool. Run inside
// tests/facilities/with-keyring, which also gives the test its own HOME and XDG_DATA_HOME, so the older
// meetings application's folder is the test's own. Run a second time with no session bus at all.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "browser_link/browser_link.h"
#include "recording_event_sink.h"
#include "secret_service/secret_service_store.h"
#include "secret_tool.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using namespace quorix;
using browser_link::BrowserLink;
using quorix::testing::output_of;
using quorix::testing::write_bytes;

namespace {

namespace fs = std::filesystem;

// Creates the browser link over a real secret store and checks which pairing token it takes: the
// stored one, else the one in the older application's file, else a new one, with the last two
// stored for the next start. The stored item is read and cleared with secret-tool, so the checks
// don't rely on the keychain code they test. The fixture removes the item and the older folder
// before each of its tests; the last test does without the fixture and needs an environment where
// the store can't be reached.
const std::string kService = "ai.quorix.desktop.browser-link-token";

// The limit bounds each wait for the service; the test without a service passes 2 seconds so that
// it fails sooner.
keychain::Keychain secret_service_keychain(std::chrono::milliseconds limit = 5s) {
    return keychain::Keychain(std::make_shared<secret_service::SecretServiceStore>(
        secret_service::SecretServiceOptions{.time_limit = limit}));
}

Result<std::shared_ptr<BrowserLink>> create_link(const keychain::Keychain &keychain) {
    return BrowserLink::create(std::make_shared<quorix::testing::RecordingEventSink>(), nullptr, keychain);
}

std::string stored_token() { return output_of("secret-tool lookup service " + kService + " account device"); }

class PairingTokenInKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        const char *data_home = std::getenv("XDG_DATA_HOME");
        // Must come before the path is built, since a path can't be made from a null pointer; a
        // failed ASSERT leaves SetUp at once, before anything is removed.
        ASSERT_NE(data_home, nullptr) << "run this test inside tests/facilities/with-keyring";
        legacy_folder = fs::path(data_home) / "ai.quorix.veska";
        fs::remove_all(legacy_folder);
        quorix::testing::clear_with_secret_tool(kService, "device");
    }

    void write_legacy_token(const std::string &token) {
        fs::create_directories(legacy_folder);
        // The token goes into the JSON without escaping, so it must not contain quotes or
        // backslashes.
        write_bytes(legacy_folder / "extension-bridge.json", R"({"pairing":{"token":")" + token + R"("}})");
    }

    keychain::Keychain keychain = secret_service_keychain();
    fs::path legacy_folder;
};

TEST_F(PairingTokenInKeyring, AdoptsAndStoresTheOlderApplicationsToken) {
    write_legacy_token("legacy-pairing-token");
    auto link = create_link(keychain);
    ASSERT_TRUE(link.ok()) << link.error();
    EXPECT_EQ((*link)->pairing().token, "legacy-pairing-token");
    EXPECT_EQ(stored_token(), "legacy-pairing-token");
}

TEST_F(PairingTokenInKeyring, MakesStoresAndReusesANewToken) {
    auto link = create_link(keychain);
    ASSERT_TRUE(link.ok()) << link.error();
    const std::string token = (*link)->pairing().token;
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    EXPECT_EQ(stored_token(), token);

    write_legacy_token("legacy-pairing-token");  // a stored token wins from now on
    // Stands for the next start of the application: the older file exists by now, but it is used
    // only when nothing is stored.
    auto next_start = create_link(keychain);
    ASSERT_TRUE(next_start.ok()) << next_start.error();
    EXPECT_EQ((*next_start)->pairing().token, token);
}

TEST_F(PairingTokenInKeyring, AnEmptyStoredItemCountsAsNone) {
    // The item exists but holds no text; taking it as a token would leave the link with an empty
    // one.
    ASSERT_TRUE(keychain.set_browser_link_token("").ok());
    write_legacy_token("legacy-pairing-token");
    auto link = create_link(keychain);
    ASSERT_TRUE(link.ok()) << link.error();
    EXPECT_EQ((*link)->pairing().token, "legacy-pairing-token");
    EXPECT_EQ(stored_token(), "legacy-pairing-token");
}

TEST(NoSecretService, StopsTheLinkWithTheKeychainsReadSentence) {
    auto link = create_link(secret_service_keychain(2s));
    ASSERT_FALSE(link.ok());
    const std::string sentence = "Could not read the Quorix Link credential from Keychain: ";
    EXPECT_TRUE(link.error().starts_with(sentence)) << link.error();
    // Longer than the fixed beginning, so the sentence also carries a cause, whose wording is left
    // open.
    EXPECT_GT(link.error().size(), sentence.size()) << link.error();
}

}  // namespace
