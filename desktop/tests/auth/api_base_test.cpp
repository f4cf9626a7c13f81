// The API origin from QUORIX_API_BASE, and the check of a saved origin. Expected origins were checked against
// a WHATWG parser (node's URL) when the rows were written.
#include "auth/api_base.h"

#include <gtest/gtest.h>

#include "auth/authorization_service.h"
#include "auth/messages.h"
#include "fake_workspace/fake_workspace.h"
#include "../keychain/memory_secret_store.h"

namespace {

// Each call wraps a new store, so services made with it share no stored secrets.
quorix::keychain::Keychain memory_keychain() {
    return quorix::keychain::Keychain(std::make_shared<quorix::testing::MemorySecretStore>());
}

using quorix::auth::api_base_from_environment;
using quorix::auth::check_saved_api_base;
namespace messages = quorix::auth::messages;

// The shorter sentence is expected where no absolute URL with a host can be read, as for a bare
// host name. The longer one is for a URL that does parse but has another scheme or carries more
// than an origin.
const std::string kShorter(messages::kApiBaseNotHttpsOrigin);
const std::string kLonger(messages::kApiBaseWithExtras);

struct ApiBaseCase {
    const char *name;
    std::optional<std::string> value;  // none: unset
    std::string expected;              // the origin, or the sentence
};

TEST(ApiBase, QuorixApiBaseNamesABareHttpsOrigin) {
    const std::string fallback(quorix::auth::default_api_base());
    // Accepted values come back normalised: lower case, port 443 dropped but 8443 kept, one
    // trailing slash removed, blanks trimmed, and a non-ASCII host in its xn-- form. A second
    // slash counts as a path, and a bare ? or # is refused although nothing follows it.
    const ApiBaseCase cases[] = {
        {"plain", "https://api.example.com", "https://api.example.com"},
        {"capitals and a slash", "HTTPS://API.EXAMPLE.COM/", "https://api.example.com"},
        {"default port", "https://api.example.com:443/", "https://api.example.com"},
        {"other port", "https://api.example.com:8443", "https://api.example.com:8443"},
        {"IPv6", "https://[2001:DB8::1]:8443/", "https://[2001:db8::1]:8443"},
        {"international host", "https://Bücher.Example", "https://xn--bcher-kva.example"},
        {"blanks around", " https://api.example.com\t", "https://api.example.com"},
        {"http", "http://api.example.com", kLonger},
        {"user name", "https://u@api.example.com", kLonger},
        {"user name and password", "https://u:p@api.example.com", kLonger},
        {"path", "https://api.example.com/p", kLonger},
        {"two slashes", "https://api.example.com//", kLonger},
        {"bare query", "https://api.example.com?", kLonger},
        {"bare fragment", "https://api.example.com#", kLonger},
        {"not special", "ftp://api.example.com", kLonger},
        {"empty", "", kShorter},
        {"bare host", "example.com", kShorter},
        {"relative", "/x", kShorter},
        {"no host", "https://", kShorter},
        {"unset", std::nullopt, fallback},
        {"not UTF-8", "https://api.example.com/\xff", fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Unset must stay distinct from empty: unset yields the default origin, while an empty
        // string is an error. The view points into the row, which outlives the call.
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        const auto result = api_base_from_environment(value);
        EXPECT_EQ(result ? result.value() : result.error(), c.expected);
    }
    // The rows above compare with whatever the default is, so only this line pins its actual text.
    EXPECT_EQ(fallback, "https://api.quorix.ai");
}

TEST(ApiBase, TheServiceTakesItFromTheEnvironmentOnce) {
    {
        quorix::testing::ScopedEnv env("QUORIX_API_BASE", "HTTPS://Api.Example.Com:8443/");
        // The variable is read while the service is created, so it has to be set first. The
        // profiles path is handed back unchanged.
        auto service = quorix::auth::AuthorizationService::create("/nowhere/profiles.json", memory_keychain());
        ASSERT_TRUE(service.ok());
        EXPECT_EQ(service.value()->api_base(), "https://api.example.com:8443");
        EXPECT_EQ(service.value()->profiles_path(), "/nowhere/profiles.json");
    }
    {
        quorix::testing::ScopedEnv env("QUORIX_API_BASE", std::nullopt);
        auto service = quorix::auth::AuthorizationService::create("profiles.json", memory_keychain());
        ASSERT_TRUE(service.ok());
        EXPECT_EQ(service.value()->api_base(), quorix::auth::default_api_base());
    }
    {
        // A bad value makes creation itself fail, with the same sentence the parser gives, so no
        // service exists with an unusable origin.
        quorix::testing::ScopedEnv env("QUORIX_API_BASE", "https://user@api.example.com");
        auto service = quorix::auth::AuthorizationService::create("profiles.json", memory_keychain());
        ASSERT_FALSE(service.ok());
        EXPECT_EQ(service.error(), kLonger);
    }
}

// Stricter than the environment check: a saved origin must already be in normalised form. A
// capital in the host, a trailing slash or :443 is tidied up there but refused here.
TEST(ApiBase, ASavedOriginMayCarryATokenOnlyInItsOwnSerialisation) {
    const struct {
        const char *saved;
        bool accepted;
    } cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com:8443", true},
        {"https://[2001:db8::1]", true},
        {"http://127.0.0.1:8080", false},
        {"https://api.example.com/", false},
        {"https://api.example.com/api", false},
        {"https://API.example.com", false},
        {"https://api.example.com:443", false},
        {"https://u@api.example.com", false},
        {" https://api.example.com", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.saved);
        const auto status = check_saved_api_base(c.saved);
        EXPECT_EQ(status.ok(), c.accepted);
        // Refusals share one sentence here, whatever the reason, unlike the two used for the
        // environment value.
        if (!status.ok()) {
            EXPECT_EQ(status.error(), messages::kSavedApiBaseNotHttpsOrigin);
        }
    }
}

}  // namespace
