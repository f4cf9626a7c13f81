// The device authorization end to end, through the bodies of its two page commands: the authorization
// service against the fake workspace service over real TLS (trusted through SSL_CERT_FILE), a real Secret
// Service (gnome-keyring in the test's private session), profiles.json in the test's folder, and a stub
// xdg-open first on PATH that records its argument.
//
// The page's view is checked: the answer as JSON text or the error sentence, what the browser was asked to
// open, what the service was sent, what the secret store and the file hold afterwards.
#include "auth/authorization_commands.h"
#include "auth/authorization_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/messages.h"
#include "fake_workspace/fake_workspace.h"
#include "json/writer.h"
#include "keychain/keychain.h"
#include "profiles/messages.h"
#include "profiles/profiles.h"
#include "secret_service/secret_service_store.h"
#include "secret_tool.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "../keychain/failing_secret_store.h"
#include "page_command_support.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quorix::auth::AuthorizationConnectionType;
using quorix::auth::AuthorizationService;
using quorix::profiles::DesktopProfile;
using quorix::profiles::ProfileStore;
using quorix::testing::Answer;
using quorix::testing::Gate;
using quorix::testing::LoggedRequest;
using quorix::testing::page_answer;
using quorix::testing::PageAnswer;
using quorix::testing::Pause;
using quorix::testing::StubBrowser;
using quorix::testing::ScopedEnv;
using quorix::testing::TempDir;
using quorix::testing::TrustedFakeWorkspace;
using quorix::testing::utc_in;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
namespace fake_account = quorix::testing::fake_account;
namespace messages = quorix::auth::messages;

namespace {

constexpr const char *kTokenPath = "/api/v1/auth/device/token";
constexpr const char *kStartPath = "/api/v1/auth/device";
// The three service names are spelled out here instead of being taken from the keychain code, so a
// changed name there makes these tests fail. Items already saved on a user's machine are found by
// such names.
constexpr const char *kAccessService = "ai.quorix.desktop.workspace-token";
constexpr const char *kRefreshService = "ai.quorix.desktop.workspace-refresh-token";
constexpr const char *kPersonalService = "ai.quorix.desktop.personal-token";

// A complete workspace grant that the service accepts as it stands. Tests for refusals change one
// field of it, so the refusal can only come from that field. The expiry times are relative to the
// current time, which keeps the grant valid whenever the test runs.
json workspace_grant(const std::string &token, const std::string &refresh_token) {
    return {{"status", "granted"},
            {"connectionType", "workspace"},
            {"token", token},
            {"tokenType", "Bearer"},
            {"expiresAt", utc_in(1h)},
            {"refreshToken", refresh_token},
            {"refreshExpiresAt", utc_in(720h)},
            {"scopes", fake_account::workspace_scopes()},
            {"workspace", {{"id", fake_account::kWorkspaceId}, {"slug", fake_account::kWorkspaceSlug}}},
            {"user", {{"id", fake_account::kUserId}}}};
}

json start_answer(json changes) {
    json data = {{"deviceCode", "device-code-1"},
                 {"userCode", "USER-1"},
                 {"verificationUri", "https://example.com/device"},
                 {"expiresIn", 600},
                 {"interval", 5}};
    // update replaces top-level keys and keeps the rest: changes of {"interval", 30} still leave
    // expiresIn at 600 and userCode at USER-1. Each row of a test therefore names only the field
    // it is about.
    data.update(changes);
    return data;
}

std::string profile_account() {
    return quorix::profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId);
}
std::string personal_account() { return quorix::profiles::personal_token_id(fake_account::kUserId); }

// The secrets stored under service and account, as secret-tool lists them (nothing when there is no item).
std::string secrets_of(const std::string &service, const std::string &account) {
    // The closing "true" makes the shell command succeed even when secret-tool finds nothing and
    // reports failure, so a missing item gives an empty result instead of a failed command.
    const std::string listing =
        quorix::testing::output_of("secret-tool search --all service " + service + " account " + account + " 2>&1; true");
    std::string secrets;
    for (std::size_t at = listing.find("secret = "); at != std::string::npos; at = listing.find("secret = ", at + 1)) {
        // The marker "secret = " is nine characters long. For "secret = abc" with the line break
        // at offset 12, the length is 12 - 0 - 9 = 3, giving "abc;". The semicolon after each
        // secret makes duplicates visible: two items under one account would read "a;b;" and fail
        // a check for one.
        secrets += listing.substr(at + 9, listing.find('\n', at) - at - 9) + ";";
    }
    return secrets;
}

class DeviceAuthorizationTest : public ::testing::Test {
protected:
    // The keyring is shared by the tests, so items are cleared before as well as after each one. A
    // run that was cut short never reaches the destructor, and its leftovers would otherwise look
    // like items written by this test.
    DeviceAuthorizationTest() {
        for (const auto &[service, account] : items()) quorix::testing::clear_with_secret_tool(service, account);
    }

    ~DeviceAuthorizationTest() override {
        for (const auto &[service, account] : items()) quorix::testing::clear_with_secret_tool(service, account);
    }

    // Every service and account pair that the grants in these tests can fill. The refusal test
    // walks the same list to show that nothing was stored, so a new kind of item has to be added
    // here to be both cleared and checked.
    static std::vector<std::pair<std::string, std::string>> items() {
        return {{kAccessService, profile_account()},
                {kRefreshService, profile_account()},
                {kPersonalService, personal_account()}};
    }

    std::shared_ptr<AuthorizationService> make_service(std::shared_ptr<quorix::keychain::SecretStore> store) {
        quorix::auth::AuthorizationOptions options;
        // The service reads time through this function, so a test can move a deadline by changing
        // clock_ahead_ instead of waiting. The offset is atomic because the service may read the
        // clock on another thread than the one setting it. The lambda holds this, so a service
        // must not be used after its fixture is gone.
        options.monotonic = [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(clock_ahead_.load()); };
        auto made = AuthorizationService::create(profiles_path(), quorix::keychain::Keychain(std::move(store)), options);
        EXPECT_TRUE(made.ok()) << made.error();
        return made.value();
    }

    std::filesystem::path profiles_path() const { return fake_.folder() / "profiles.json"; }
    std::filesystem::path opened_log() const { return browser_.log(); }

    // The two command bodies, with their arguments as the handler decodes them (absent is none).
    PageAnswer begin(std::optional<AuthorizationConnectionType> type = std::nullopt,
                     std::optional<bool> switch_account = std::nullopt) {
        // block_on runs the command to its end on the calling thread's behalf, and page_answer
        // reduces the result to what the page receives: the JSON text or the error sentence.
        // Without a type the command starts a workspace authorization.
        return page_answer(runtime_.block_on(quorix::auth::desktop_begin_authorization(service_, type, switch_account)));
    }
    PageAnswer poll() { return page_answer(runtime_.block_on(quorix::auth::desktop_poll_authorization(service_))); }

    // The addresses the browser was asked to open, one per start.
    std::vector<std::string> opened(std::size_t expected) const { return browser_.opened(expected); }

    std::vector<LoggedRequest> requests_to(const std::string &path) const {
        std::vector<LoggedRequest> found;
        for (auto &r : fake_.requests())
            if (r.path() == path) found.push_back(r);
        return found;
    }

    // Members are built in this order and destroyed in reverse, and the order matters. The fake
    // must exist before api_base_ takes its origin, the environment is set before service_ is
    // created, and clock_ahead_ and secrets_ must be ready for make_service. The runtime is last,
    // so it is destroyed first, while the service is still there.
    StubBrowser browser_;
    TrustedFakeWorkspace fake_;
    ScopedEnv api_base_{"QUORIX_API_BASE", fake_.origin()};
    std::atomic<long long> clock_ahead_{0};  // seconds the injected monotonic clock runs ahead
    // A loaded machine can keep the private keyring busy past the desktop's five seconds.
    std::shared_ptr<quorix::keychain::SecretStore> secrets_ = std::make_shared<quorix::secret_service::SecretServiceStore>(
        quorix::secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)});
    std::shared_ptr<AuthorizationService> service_ = make_service(secrets_);
    quorix::keychain::Keychain keychain_{secrets_};
    quorix::async::Runtime runtime_{{.workers = 2, .blocking_threads = 1}};
};

TEST_F(DeviceAuthorizationTest, BeginSendsTheScopesOfItsTypeAndOpensTheVerificationPage) {
    const PageAnswer workspace = begin();
    ASSERT_TRUE(workspace.ok) << workspace;
    // The fake asks for 1 second between polls: raised to 2.
    EXPECT_EQ(workspace.text, R"({"userCode":"FAKE-CODE","interval":2})");
    const PageAnswer personal = begin(AuthorizationConnectionType::Personal, true);
    ASSERT_TRUE(personal.ok) << personal;

    const auto starts = requests_to(kStartPath);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].method, "POST");
    EXPECT_EQ(starts[0].header("Content-Type"), "application/json");
    // Comparing the whole body as text pins the order of the keys and scopes as well as their
    // values. A scope added to the request has to be added here too.
    EXPECT_EQ(starts[0].body,
              R"({"clientName":"Quorix","connectionType":"workspace","scopes":["travel:read","tasks:read","emf:read",)"
              R"("emf:draft","emf:approve","tasks:write","memory:read","voice:read","meetings:write"]})");
    EXPECT_EQ(starts[1].body,
              R"({"clientName":"Quorix","connectionType":"personal","scopes":["assistant:read","assistant:write","voice:read"]})");

    // The stub writes "|" after the address. The second start asked to switch accounts, which adds
    // the query to the address; the first did not and opens it unchanged.
    EXPECT_EQ(opened(2), (std::vector<std::string>{fake_.origin() + "/device|",
                                                   fake_.origin() + "/device?switchAccount=1|"}));

    // What is opened is the parser's normalised form of the address.
    fake_.script("POST", kStartPath,
                 Answer::envelope(start_answer({{"verificationUri", "HTTPS://Example.COM:443/a/../device%7e"}})));
    // The scheme and host become lower case, the default port 443 is dropped and "/a/.." is
    // resolved away, while "%7e" stays as written. The switchAccount query is added to that form.
    ASSERT_TRUE(begin(std::nullopt, true).ok);
    EXPECT_EQ(opened(3).at(2), "https://example.com/device%7e?switchAccount=1|");
}

TEST_F(DeviceAuthorizationTest, BeginClampsTheIntervalAndAcceptsCodesAtTheirLimits) {
    // The interval is kept within 2 to 30 seconds: 0 and 1 become 2, 31 becomes 30, and 7 and 30
    // pass unchanged. The device code is never shown to the page, so the row with 2048 bytes
    // proves its acceptance through the interval of 7 in a normal answer.
    const struct {
        json changes;
        const char *answer;
    } rows[] = {
        {{{"interval", 0}}, R"({"userCode":"USER-1","interval":2})"},
        {{{"interval", 1}}, R"({"userCode":"USER-1","interval":2})"},
        {{{"interval", 30}}, R"({"userCode":"USER-1","interval":30})"},
        {{{"interval", 31}}, R"({"userCode":"USER-1","interval":30})"},
        {{{"deviceCode", std::string(2048, 'd')}, {"interval", 7}}, R"({"userCode":"USER-1","interval":7})"},
    };
    for (const auto &row : rows) {
        fake_.script("POST", kStartPath, Answer::envelope(start_answer(row.changes)));
        EXPECT_EQ(begin().text, row.answer) << row.changes;
    }
    // 64 characters is the longest user code accepted. The interval of 5 comes from the defaults
    // in start_answer.
    const std::string user_code(64, 'U');
    fake_.script("POST", kStartPath, Answer::envelope(start_answer({{"userCode", user_code}})));
    EXPECT_EQ(begin().text, R"({"userCode":")" + user_code + R"(","interval":5})");
}

TEST_F(DeviceAuthorizationTest, ARefusedStartOpensNothingAndLeavesTheEarlierAuthorizationPollable) {
    ASSERT_TRUE(begin().ok);
    ASSERT_EQ(opened(1).size(), 1u);
    // The code the fake hands out for the first start. The poll at the end must send this one and
    // none of the scripted codes.
    const std::string first_code = "fake-device-1";

    // The codes are one byte over their limits, or empty. For the addresses, the mere presence of
    // a query or fragment is enough, so a bare "?" or "#" is refused as well. Plain http is
    // refused as unsafe, while text that is no URL and a scheme such as file are refused as
    // invalid.
    const struct {
        const char *name;
        json changes;
        std::string_view refusal;
    } rows[] = {
        {"device code of 2049 bytes", {{"deviceCode", std::string(2049, 'd')}}, messages::kInvalidDeviceCode},
        {"empty device code", {{"deviceCode", ""}}, messages::kInvalidDeviceCode},
        {"user code of 65 bytes", {{"userCode", std::string(65, 'U')}}, messages::kInvalidDeviceCode},
        {"empty user code", {{"userCode", ""}}, messages::kInvalidDeviceCode},
        {"a query", {{"verificationUri", "https://example.com/device?code=1"}}, messages::kUnsafeVerificationUrl},
        {"an empty query", {{"verificationUri", "https://example.com/device?"}}, messages::kUnsafeVerificationUrl},
        {"an empty fragment", {{"verificationUri", "https://example.com/device#"}}, messages::kUnsafeVerificationUrl},
        {"plain http", {{"verificationUri", "http://example.com/device"}}, messages::kUnsafeVerificationUrl},
        {"a user name", {{"verificationUri", "https://user@example.com/device"}}, messages::kUnsafeVerificationUrl},
        {"a password", {{"verificationUri", "https://:pw@example.com/device"}}, messages::kUnsafeVerificationUrl},
        {"no URL", {{"verificationUri", "example.com/device"}}, messages::kInvalidVerificationUrl},
        {"a file URL", {{"verificationUri", "file:///etc/passwd"}}, messages::kInvalidVerificationUrl},
    };
    for (const auto &row : rows) {
        fake_.script("POST", kStartPath, Answer::envelope(start_answer(row.changes)));
        EXPECT_EQ(begin().text, row.refusal) << row.name;
    }
    fake_.script("POST", kStartPath, Answer::json(422, "{}"));
    EXPECT_EQ(begin().text, messages::unsupported_capabilities(422));
    // A negative lifetime already fails while the answer is decoded. Only the start of the
    // sentence is compared, since the rest is detail about the value.
    fake_.script("POST", kStartPath, Answer::envelope(start_answer({{"expiresIn", -1}})));
    EXPECT_THAT(begin().text, StartsWith("Quorix returned an invalid authorization response: invalid value"));

    // Nothing more was opened, and the first authorization is the one that is polled (and granted).
    EXPECT_EQ(quorix::testing::read_bytes(opened_log()), fake_.origin() + "/device|\n");
    const PageAnswer granted = poll();
    EXPECT_THAT(granted.text, StartsWith(R"({"status":"granted")")) << granted;
    EXPECT_EQ(json::parse(requests_to(kTokenPath).at(0).body), json({{"deviceCode", first_code}}));
}

TEST_F(DeviceAuthorizationTest, WithoutAnOpenerOnPathTheStartFailsAndTheEarlierOneStaysPending) {
    // The earlier authorization is personal and the failing one is for a workspace, so the
    // connection type in the final grant tells which of the two was polled.
    ASSERT_TRUE(begin(AuthorizationConnectionType::Personal).ok);
    {
        TempDir empty;
        // PATH points to an empty folder, so the launch finds no xdg-open. The scope ends before
        // the poll and puts PATH back.
        ScopedEnv no_opener("PATH", empty.path().string());
        const PageAnswer refused = begin();
        EXPECT_EQ(refused.text, messages::could_not_open_authorization_page("No such file or directory")) << refused;
    }
    const PageAnswer granted = poll();
    EXPECT_THAT(granted.text, StartsWith(R"({"status":"granted","connectionType":"personal")")) << granted;
}

TEST_F(DeviceAuthorizationTest, PollWithoutAuthorizationOrAfterItsDeadline) {
    EXPECT_EQ(poll().text, messages::kNoAuthorization);

    // A lifetime of 0 is a valid start whose deadline has passed by the first poll.
    fake_.script("POST", kStartPath, Answer::envelope(start_answer({{"expiresIn", 0}})));
    ASSERT_TRUE(begin().ok);
    EXPECT_EQ(poll().text, messages::kAuthorizationExpired);
    // The second poll gives the same sentence: an expired authorization is kept and does not turn
    // into "no authorization".
    EXPECT_EQ(poll().text, messages::kAuthorizationExpired);
    // The deadline is checked before anything is sent, so an expired authorization costs no token
    // request.
    EXPECT_TRUE(requests_to(kTokenPath).empty());

    // A day asked for is cut to 30 minutes on the monotonic clock.
    fake_.script("POST", kStartPath, Answer::envelope(start_answer({{"expiresIn", 86400}})));
    ASSERT_TRUE(begin().ok);
    fake_.always("POST", kTokenPath, Answer::envelope({{"status", "pending"}}));
    // The start was made with an offset of 0, so its deadline is 1800 seconds on. Real time still
    // counts on top of the offset: at 1799 just under a second is left, and at 1800 the deadline
    // has passed.
    clock_ahead_ = 1799;
    EXPECT_EQ(poll().text, R"({"status":"pending"})");
    clock_ahead_ = 1800;
    EXPECT_EQ(poll().text, messages::kAuthorizationExpired);
    // Only the poll at 1799 reached the service.
    EXPECT_EQ(requests_to(kTokenPath).size(), 1u);
}

TEST_F(DeviceAuthorizationTest, PendingAnswersChangeNothingAndAnUnknownStatusIsInvalid) {
    ASSERT_TRUE(begin().ok);
    // The token is a number here, which a grant could not carry. A pending answer is accepted all
    // the same, because its other fields are not looked at.
    fake_.script("POST", kTokenPath, Answer::envelope({{"status", "pending"}, {"token", 1}}));
    EXPECT_EQ(poll().text, R"({"status":"pending"})");
    fake_.script("POST", kTokenPath, Answer::envelope({{"status", "denied"}}));
    EXPECT_THAT(poll().text, StartsWith("Quorix returned an invalid token response: unknown variant `denied`"));
    // Neither an unreadable answer nor a server error ends the authorization; the page may simply
    // poll again.
    fake_.script("POST", kTokenPath, Answer::json(500, "{}"));
    EXPECT_EQ(poll().text, "Quorix authorization returned HTTP 500 Internal Server Error");

    // Still pending: the fake's own answer grants it.
    EXPECT_THAT(poll().text, StartsWith(R"({"status":"granted")"));
    // The store is staged in a file named after profiles.json and the process id. After a
    // successful save it must be gone, or the next save of this process would be refused.
    EXPECT_FALSE(std::filesystem::exists(profiles_path().string() + "." + std::to_string(::getpid()) + ".tmp"));
}

TEST_F(DeviceAuthorizationTest, AWorkspaceGrantIsStoredAndAnsweredWithoutItsTokens) {
    ASSERT_TRUE(begin().ok);
    const PageAnswer granted = poll();
    ASSERT_TRUE(granted.ok) << granted;

    // The authority was asked with the granted bearer.
    const auto authority = requests_to("/api/v1/workspace");
    ASSERT_EQ(authority.size(), 1u);
    EXPECT_EQ(authority[0].header("Authorization"), std::string("Bearer ") + std::string(fake_account::kAccessTokenStem) + "2");
    EXPECT_EQ(secrets_of(kAccessService, profile_account()), std::string(fake_account::kAccessTokenStem) + "2;");
    EXPECT_EQ(secrets_of(kRefreshService, profile_account()), std::string(fake_account::kRefreshTokenStem) + "2;");

    auto stored = ProfileStore::load(profiles_path());
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->profiles.size(), 1u);
    const DesktopProfile &profile = stored->profiles[0];
    EXPECT_EQ(profile.id, profile_account());
    EXPECT_EQ(profile.workspace_label, fake_account::kWorkspaceName);
    EXPECT_EQ(profile.user_email, fake_account::kUserEmail);
    EXPECT_EQ(profile.api_base, fake_.origin());
    // A workspace grant adds a profile only; the identities are for personal connections.
    EXPECT_TRUE(stored->identities.empty());

    // ordered_json keeps the keys in the order they are added, while the plain json type sorts
    // them. The answer is compared as text, so the order matters, and the unused identity must be
    // present as null.
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    expected["status"] = "granted";
    expected["connectionType"] = "workspace";
    expected["profile"] = quorix::profiles::to_json(profile);
    expected["identity"] = nullptr;
    EXPECT_EQ(granted.text, quorix::json::dump(expected));
    // The expected text is built from the stored profile, so a token that had slipped into the
    // profile would be on both sides of the comparison above. Searching for the token beginnings
    // catches that case.
    for (const char *secret : {"qrx_fake_access_", "fake_refresh_", "fake-device-"}) {
        EXPECT_THAT(granted.text, Not(HasSubstr(secret)));
    }
    // A grant uses up the authorization, so the next poll has nothing left to ask about.
    EXPECT_EQ(poll().text, messages::kNoAuthorization);
}

TEST_F(DeviceAuthorizationTest, APersonalGrantIsStoredAndAnsweredWithoutItsToken) {
    ASSERT_TRUE(begin(AuthorizationConnectionType::Personal).ok);
    // A personal grant may carry a refresh pair; it is ignored.
    json grant = {{"status", "granted"},
                  {"connectionType", "personal"},
                  {"token", "qrx_personal_secret"},
                  {"tokenType", "Bearer"},
                  {"expiresAt", utc_in(24h)},
                  {"refreshToken", "refresh_secret"},
                  {"refreshExpiresAt", utc_in(48h)},
                  {"scopes", {"voice:read", "assistant:read", "assistant:write"}},
                  {"workspace", nullptr},
                  {"user", {{"id", fake_account::kUserId}}}};
    // The scopes arrive in another order than they were requested (voice:read first), and the
    // grant is still accepted.
    fake_.script("POST", kTokenPath, Answer::envelope(grant));
    const PageAnswer granted = poll();
    ASSERT_TRUE(granted.ok) << granted;

    const auto account = requests_to("/api/v1/personal-assistant");
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].method, "GET");
    // The account details are fetched with the newly granted token, before any of it is shown to
    // the page.
    EXPECT_EQ(account[0].header("Authorization"), "Bearer qrx_personal_secret");
    EXPECT_EQ(secrets_of(kPersonalService, personal_account()), "qrx_personal_secret;");
    EXPECT_EQ(secrets_of(kRefreshService, profile_account()), "");

    auto stored = ProfileStore::load(profiles_path());
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->identities.size(), 1u);
    EXPECT_EQ(stored->identities[0].user_email, fake_account::kUserEmail);
    EXPECT_EQ(stored->identities[0].assistant_name, "Zuli");
    EXPECT_EQ(stored->identities[0].memory_count, 2u);
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    expected["status"] = "granted";
    expected["connectionType"] = "personal";
    expected["profile"] = nullptr;
    expected["identity"] = quorix::profiles::to_json(stored->identities[0]);
    EXPECT_EQ(granted.text, quorix::json::dump(expected));
    // Both tokens in the grant contain the word "secret", so this one search covers the access and
    // the refresh token.
    EXPECT_THAT(granted.text, Not(HasSubstr("secret")));
}

TEST_F(DeviceAuthorizationTest, ARefusedGrantWritesNothing) {
    // A store saved before, which every refusal must leave byte for byte.
    ProfileStore before;
    DesktopProfile other;
    other.id = "other-1";
    other.workspace_label = "Other";
    other.expires_at = "2030-01-01T00:00:00Z";
    other.api_base = "https://api.example.com";
    before.upsert(other);
    ASSERT_TRUE(before.save(profiles_path()).ok());
    const std::string file = quorix::testing::read_bytes(profiles_path());

    // Each variant breaks one rule: a missing refresh token, a token type in the wrong case, and a
    // personal grant that still carries the workspace object from workspace_grant.
    json without_refresh = workspace_grant("qrx_w_1", "r");
    without_refresh.erase("refreshToken");
    json lower_bearer = workspace_grant("qrx_w_2", "r");
    lower_bearer["tokenType"] = "bearer";
    json personal_with_workspace = workspace_grant("qrx_w_3", "r");
    personal_with_workspace["connectionType"] = "personal";

    // A count of 0 means the grant is refused on its own content, 1 that the workspace was asked
    // first. The start type is chosen so that the wanted check is reached: the personal grant
    // naming a workspace needs a personal start, or it would be refused for its differing type.
    const struct {
        const char *name;
        AuthorizationConnectionType type;
        json grant;
        std::string refusal;
        std::size_t authority_requests;  // how many authority requests the refusal comes after
    } rows[] = {
        {"a workspace grant for a personal start", AuthorizationConnectionType::Personal, workspace_grant("qrx_w_0", "r"),
         std::string(messages::kDifferentConnectionType), 0},
        {"no refresh token", AuthorizationConnectionType::Workspace, without_refresh,
         std::string(messages::kNoRefreshGrant), 1},
        {"a lower-case bearer", AuthorizationConnectionType::Workspace, lower_bearer,
         std::string(messages::kUnsupportedWorkspaceCredential), 1},
        {"a personal grant naming a workspace", AuthorizationConnectionType::Personal, personal_with_workspace,
         std::string(messages::kPersonalSelectedWorkspace), 0},
    };
    for (const auto &row : rows) {
        // Requests add up over the rows, so the count before each one is subtracted below.
        const std::size_t authority_before = requests_to("/api/v1/workspace").size();
        ASSERT_TRUE(begin(row.type).ok) << row.name;
        fake_.script("POST", kTokenPath, Answer::envelope(row.grant));
        EXPECT_EQ(poll().text, row.refusal) << row.name;
        EXPECT_EQ(requests_to("/api/v1/workspace").size() - authority_before, row.authority_requests) << row.name;
        EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file) << row.name;
        for (const auto &[service, account] : items()) EXPECT_EQ(secrets_of(service, account), "") << row.name;
    }
}

TEST_F(DeviceAuthorizationTest, AFailedSaveRemovesANewProfilesItemsAndKeepsTheAuthorization) {
    ASSERT_TRUE(begin().ok);
    // The grant is scripted for two token requests: the poll whose save fails and the one that
    // repeats it.
    fake_.script("POST", kTokenPath, Answer::envelope(workspace_grant("qrx_new_access", "new_refresh")), 2);
    // A leftover temporary file of this process: the store refuses to stage over it.
    const std::filesystem::path leftover = profiles_path().string() + "." + std::to_string(::getpid()) + ".tmp";
    quorix::testing::write_bytes(leftover, "left over");

    EXPECT_THAT(poll().text, StartsWith("Could not stage desktop profiles: "));
    // The profile is new and never reached the file, so tokens kept under its account would belong
    // to no record.
    EXPECT_EQ(secrets_of(kAccessService, profile_account()), "");
    EXPECT_EQ(secrets_of(kRefreshService, profile_account()), "");
    EXPECT_FALSE(std::filesystem::exists(profiles_path()));

    std::filesystem::remove(leftover);
    const PageAnswer granted = poll();
    EXPECT_THAT(granted.text, StartsWith(R"({"status":"granted")")) << granted;
    // One token request per poll: the grant of the failed attempt is not kept, and the second poll
    // asks the service again with the same authorization.
    EXPECT_EQ(requests_to(kTokenPath).size(), 2u);
    EXPECT_EQ(secrets_of(kAccessService, profile_account()), "qrx_new_access;");
}

TEST_F(DeviceAuthorizationTest, AReconnectionWhoseSaveFailsKeepsItsNewItems) {
    ASSERT_TRUE(begin().ok);
    // This first grant puts the profile on file. That is the difference from the test before,
    // where no record existed.
    ASSERT_TRUE(poll().ok);
    const std::string file = quorix::testing::read_bytes(profiles_path());

    ASSERT_TRUE(begin().ok);
    fake_.script("POST", kTokenPath, Answer::envelope(workspace_grant("qrx_again_access", "again_refresh")));
    const std::filesystem::path leftover = profiles_path().string() + "." + std::to_string(::getpid()) + ".tmp";
    // The leftover is empty this time; its existence alone blocks the save.
    quorix::testing::write_bytes(leftover, "");
    EXPECT_THAT(poll().text, StartsWith("Could not stage desktop profiles: "));
    std::filesystem::remove(leftover);

    // The stored profile keeps credentials: the new pair that replaced its own.
    EXPECT_EQ(secrets_of(kAccessService, profile_account()), "qrx_again_access;");
    EXPECT_EQ(secrets_of(kRefreshService, profile_account()), "again_refresh;");
    // The file still lists the profile as it was first saved, so deleting the items here would
    // leave a record without credentials.
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file);
}

TEST_F(DeviceAuthorizationTest, AFailedAccessTokenWriteLeavesNoRefreshItem) {
    // The wrapper fails for the access token's service with the cause "denied" and is built around
    // the real store, so secrets_of can still look for anything that was written.
    service_ = make_service(std::make_shared<quorix::testing::FailingSecretStore>(secrets_, kAccessService, "denied"));
    ASSERT_TRUE(begin().ok);
    EXPECT_EQ(poll().text, "Could not store the Quorix credential in Keychain: denied");
    // A refresh token without its access token would be half a credential, so neither item may
    // remain and no profile is saved.
    EXPECT_EQ(secrets_of(kRefreshService, profile_account()), "");
    EXPECT_EQ(secrets_of(kAccessService, profile_account()), "");
    EXPECT_FALSE(std::filesystem::exists(profiles_path()));
}

TEST_F(DeviceAuthorizationTest, AStartDuringAPollKeepsTheNewerAuthorizationAndOtherSaves) {
    ASSERT_TRUE(begin().ok);
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::envelope(workspace_grant("qrx_held_access", "held_refresh"));
    // The gate holds the answer back before its headers, so the poll stays in flight until the
    // test opens it.
    held.before_headers = Pause{.gate = gate};
    fake_.script("POST", kTokenPath, held);

    // launch::async starts the poll on its own thread at once. A deferred call would not run
    // before get(), and the wait for its request would fail.
    auto waiting = std::async(std::launch::async, [this] { return poll(); });
    ASSERT_TRUE(fake_.wait_for_requests(2));  // the start and the held token request
    ASSERT_EQ(requests_to(kTokenPath).size(), 1u);

    // Meanwhile the page starts again, and another command saves a profile.
    ASSERT_TRUE(begin(AuthorizationConnectionType::Personal).ok);
    // The helper reports failures through assertions that leave only the helper; this macro makes
    // such a failure end the test.
    ASSERT_NO_FATAL_FAILURE(quorix::testing::save_other_profile(profiles_path()));
    gate->open();

    const PageAnswer granted = waiting.get();
    EXPECT_THAT(granted.text, StartsWith(R"({"status":"granted","connectionType":"workspace")")) << granted;
    auto stored = ProfileStore::load(profiles_path());
    ASSERT_TRUE(stored.ok()) << stored.error();
    // Both profiles are there, so the grant was added to the file as it stood after the other
    // save. A store loaded before the answer arrived would have overwritten that profile.
    ASSERT_EQ(stored->profiles.size(), 2u);

    // The newer (personal) authorization still polls, with its own device code.
    const PageAnswer newer = poll();
    EXPECT_THAT(newer.text, StartsWith(R"({"status":"granted","connectionType":"personal")")) << newer;
    const auto tokens = requests_to(kTokenPath);
    ASSERT_EQ(tokens.size(), 2u);
    // The body carries the device code, so different bodies show that the second poll used the
    // newer one.
    EXPECT_NE(tokens[0].body, tokens[1].body);
}

}  // namespace
