// The personal assistant's six commands end to end, through their bodies: the authorization service against
// the fake workspace service over real TLS (trusted through SSL_CERT_FILE), a real Secret Service holding the
// personal token, profiles.json in the test's folder with one connected identity, and a stub xdg-open first on
// PATH that records its argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/authorization_service.h"
#include "auth/messages.h"
#include "auth/personal_assistant_commands.h"
#include "fake_workspace/fake_workspace.h"
#include "json/writer.h"
#include "keychain/keychain.h"
#include "keychain/messages.h"
#include "page_command_support.h"
#include "profiles/profiles.h"
#include "secret_service/secret_service_store.h"
#include "secret_tool.h"
#include "temp_dir.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quorix::auth::AssistantSettings;
using quorix::auth::AuthorizationService;
using quorix::profiles::DesktopIdentity;
using quorix::profiles::DesktopProfile;
using quorix::profiles::ProfileStore;
using quorix::testing::Answer;
using quorix::testing::FakeWorkspace;
using quorix::testing::Gate;
using quorix::testing::LoggedRequest;
using quorix::testing::PageAnswer;
using quorix::testing::Pause;
using quorix::testing::StubBrowser;
using quorix::testing::ScopedEnv;
using quorix::testing::TempDir;
using quorix::testing::TrustedFakeWorkspace;
using quorix::testing::utc_in;
using testing::HasSubstr;
using testing::StartsWith;
namespace fake_account = quorix::testing::fake_account;
namespace messages = quorix::auth::messages;
namespace keychain_messages = quorix::keychain::messages;

namespace {

// Drives each command through a fixture wrapper that runs its task to the end and turns the result
// into the text a page would get. The constructor stores one token and one identity; a command
// reads them, calls the fake service and saves what the answer changes, so the tests compare three
// things: the page's text, the logged requests and profiles.json. An answer has to be scripted
// before the call that is to receive it. The last two tests hold an answer behind a gate and edit
// the file while the request waits.
constexpr const char *kPersonalService = "ai.quorix.desktop.personal-token";
constexpr const char *kToken = "qrx_personal_stored";
constexpr const char *kAssistantPath = "/api/v1/personal-assistant";
constexpr const char *kMemoriesPath = "/api/v1/personal-assistant/memories";

// Builds one complete memory as the service sends it. `changes` can overwrite or add members but
// never remove one, because update() copies key by key, so a test that needs a missing member
// calls erase() on the result.
json memory(json changes = json::object()) {
    json m = {{"id", "m-1"},       {"kind", "fact"},     {"value", "Likes tea"},
              {"evidence", "chat"}, {"source", "chat"},   {"importance", "low"},
              {"revision", 2},      {"createdAt", "2024-01-01T00:00:00Z"}, {"updatedAt", "2024-01-02T00:00:00Z"}};
    m.update(changes);
    return m;
}

// Gives each test the same start: one token in the keyring and one identity in the file, both for
// the fake's user. Members are initialized in declaration order, so a member that uses another has
// to stand below it.
class PersonalAssistantTest : public ::testing::Test {
protected:
    // Runs once all members are built, so the folder, the keychain and the environment are ready.
    // The old item is cleared first in case an interrupted run left one. The token and the file
    // are written before the service is created, so it finds them whenever it first reads.
    PersonalAssistantTest() {
        quorix::testing::clear_with_secret_tool(kPersonalService, token_account());
        EXPECT_TRUE(keychain_.set_personal_token(token_account(), kToken).ok());
        ProfileStore store;
        store.upsert_identity(stored_identity());
        EXPECT_TRUE(store.save(profiles_path()).ok());
        auto made = AuthorizationService::create(profiles_path(), keychain_);
        EXPECT_TRUE(made.ok()) << made.error();
        service_ = made.value();
    }
    // The token is held by the Secret Service, not in the test's folder, so it has to be removed
    // separately or the next test would start with it.
    ~PersonalAssistantTest() override { quorix::testing::clear_with_secret_tool(kPersonalService, token_account()); }

    // Derived with the profiles library's own function, so that storing, searching and clearing
    // all name the same keyring account.
    static std::string token_account() { return quorix::profiles::personal_token_id(fake_account::kUserId); }

    // The identity before a command runs. Several values differ on purpose from what the tests
    // expect afterwards: preferred_name is unset here and "Ada" after a settings update, and the
    // capture mode goes from "review" to "off".
    DesktopIdentity stored_identity() const {
        DesktopIdentity i;
        i.user_id = fake_account::kUserId;
        i.user_email = fake_account::kUserEmail;
        i.user_label = fake_account::kUserLabel;
        i.assistant_name = "Zuli";
        i.locale = "en-GB";
        i.enabled = true;
        i.memory_capture_mode = "review";
        i.onboarding_state = "completed";
        // Five leaves room to tell the outcomes apart: a list of two memories saves 2, four
        // forgets leave 5 - 4 = 1, and deleting everything saves 0.
        i.memory_count = 5;
        i.expires_at = expires_at_;
        i.api_base = fake_.origin();
        return i;
    }

    std::filesystem::path profiles_path() const { return fake_.folder() / "profiles.json"; }
    // Raw bytes instead of a parsed store, so a before and after comparison also notices a change
    // of order or formatting.
    std::string file() const { return quorix::testing::read_bytes(profiles_path()); }
    // Loads the file anew on each call. A failed load or a count other than one is recorded as a
    // test failure, and an empty store yields a default identity instead of an index past the end.
    DesktopIdentity stored() const {
        auto store = ProfileStore::load(profiles_path());
        EXPECT_TRUE(store.ok() && store->identities.size() == 1u);
        return store.ok() && !store->identities.empty() ? store->identities[0] : DesktopIdentity{};
    }

    // Blocks the calling thread until the command has finished. In the PageAnswer, `ok` tells
    // success from refusal, and `text` holds the JSON in the first case and the error sentence in
    // the second.
    PageAnswer run(quorix::async::Task<quorix::Result<nlohmann::ordered_json>> task) {
        return quorix::testing::page_answer(runtime_.block_on(std::move(task)));
    }
    // Settings left out of the designated initializer stay unset, so update({.enabled = false})
    // gives one setting and update({}) gives none.
    PageAnswer update(AssistantSettings settings, std::string user = std::string(fake_account::kUserId)) {
        return run(quorix::auth::desktop_update_personal_assistant(service_, std::move(user), std::move(settings)));
    }
    PageAnswer list() { return run(quorix::auth::desktop_list_personal_memories(service_, std::string(fake_account::kUserId))); }
    PageAnswer forget(std::string id, std::string user = std::string(fake_account::kUserId)) {
        return run(quorix::auth::desktop_forget_personal_memory(service_, std::move(user), std::move(id)));
    }
    PageAnswer promote(std::string id) {
        return run(quorix::auth::desktop_create_personal_workspace_promotion(service_, std::string(fake_account::kUserId),
                                                                             std::move(id)));
    }

    // Matches by prefix: kAssistantPath also finds the memories, export and promotion requests
    // below it. A test that counts the result must not have sent any of those under the same
    // prefix. The order is that of the fake's log.
    std::vector<LoggedRequest> requests_to(const std::string &path) const {
        std::vector<LoggedRequest> found;
        for (auto &r : fake_.requests())
            if (r.path().starts_with(path)) found.push_back(r);
        return found;
    }

    // Declared first, so the stub is in place before the service and the runtime exist and stays
    // until both are gone.
    StubBrowser browser_;
    // Must stand above configured_, which is built with this fake's test authority, and above the
    // members that take their origin from either.
    TrustedFakeWorkspace fake_;
    // The configured origin is another service: every call must go to the identity's own apiBase.
    FakeWorkspace configured_{fake_.test_authority()};
    // Set during member initialization, so it already applies when the constructor body creates
    // the service.
    ScopedEnv api_base_{"QUORIX_API_BASE", configured_.origin()};
    // Computed once and kept. A second utc_in(24h) could fall in a later second, and the settings
    // test compares the saved expiry exactly.
    std::string expires_at_ = utc_in(24h);
    // A loaded machine can keep the private keyring busy past the desktop's five seconds.
    quorix::keychain::Keychain keychain_{std::make_shared<quorix::secret_service::SecretServiceStore>(
        quorix::secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)})};
    // Empty until the constructor body has written the token and the file.
    std::shared_ptr<AuthorizationService> service_;
    // Declared last and so destroyed first, ahead of the service, the keychain and the fakes that
    // its tasks use.
    quorix::async::Runtime runtime_{{.workers = 2, .blocking_threads = 1}};
};

TEST_F(PersonalAssistantTest, SettingsSendOnlyWhatIsGivenAndStoreTheAnswer) {
    // Refused before any request.
    EXPECT_EQ(update({}).text, messages::kNoAssistantSetting);
    // Modes are compared with case: "Review" is refused although "review" is a mode. One bad
    // setting refuses the whole update, so the valid `enabled` beside it is not sent alone.
    EXPECT_EQ(update({.enabled = true, .memory_capture_mode = "Review"}).text, messages::kInvalidCaptureMode);
    EXPECT_TRUE(fake_.requests().empty());

    // An explicit false is a given setting. Testing its truth instead of its presence would drop
    // it and leave nothing to send.
    const PageAnswer disabled = update({.enabled = false});
    ASSERT_TRUE(disabled.ok) << disabled;
    const PageAnswer all = update({.enabled = true,
                                   .memory_enabled = false,
                                   .memory_capture_mode = "off",
                                   .memory_paused = true,
                                   .onboarding_state = "dismissed"});
    ASSERT_TRUE(all.ok) << all;

    // Exactly two, since the refused updates above never reached the service.
    const auto patches = requests_to(kAssistantPath);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].method, "PATCH");
    EXPECT_EQ(patches[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(patches[0].header("Content-Type"), "application/json");
    // Compared as text, so an unset setting has to be absent and not sent as null.
    EXPECT_EQ(patches[0].body, R"({"enabled":false})");
    // The members come in alphabetical order, whatever the order in the initializer:
    // memoryCaptureMode stands before memoryEnabled here.
    EXPECT_EQ(patches[1].body,
              R"({"enabled":true,"memoryCaptureMode":"off","memoryEnabled":false,"memoryPaused":true,)"
              R"("onboardingState":"dismissed"})");
    EXPECT_TRUE(configured_.requests().empty());

    // The answer is the identity as stored: the service's settings and count, the stored expiry and origin.
    const DesktopIdentity identity = stored();
    // The file is read back and serialized like the answer, so the page and the file have to agree
    // in every member, not just in those checked below.
    EXPECT_EQ(all.text, quorix::json::dump(quorix::profiles::to_json(identity)));
    EXPECT_EQ(identity.memory_capture_mode, "off");
    EXPECT_TRUE(identity.memory_paused);
    EXPECT_EQ(identity.onboarding_state, "dismissed");
    // Neither the stored identity nor the request names "Ada", so it can come only from the
    // service's answer, like the count of 2 that replaces 5.
    EXPECT_EQ(identity.preferred_name, "Ada");
    EXPECT_EQ(identity.memory_count, 2u);
    EXPECT_EQ(identity.expires_at, expires_at_);
    EXPECT_EQ(identity.api_base, fake_.origin());
}

// Covers answers that arrive but must not be used: the page gets a refusal, and both the file and
// the token stay as they were.
TEST_F(PersonalAssistantTest, RefusedSettingsAnswersStoreNothing) {
    const std::string before = file();
    // A complete, acceptable answer. The cases below copy it and spoil one member each, so a
    // refusal can be traced to that member; the untouched original is accepted at the end of the
    // test.
    json account = {{"identity", {{"id", fake_account::kUserId}, {"email", "a@example.com"}, {"label", "A"}}},
                    {"assistant",
                     {{"assistantName", "Zuli"}, {"locale", "en"}, {"enabled", true}, {"memoryEnabled", true},
                      {"memoryCaptureMode", "review"}, {"memoryPaused", false}, {"onboardingState", "completed"},
                      {"memoryCount", 1}}}};
    json other_account = account;
    // Accepting this answer would write another account's settings under this user's identity.
    other_account["identity"]["id"] = "someone-else";
    json empty_onboarding = account;
    // Present but empty, which is refused as an invalid setting and not reported as a missing
    // field.
    empty_onboarding["assistant"]["onboardingState"] = "";
    json no_count = account;
    // The count is required: its absence must not be read as 0, which would overwrite the saved
    // number.
    no_count["assistant"].erase("memoryCount");

    const struct {
        const char *name;
        Answer answer;
        std::string refusal;
    } rows[] = {
        {"another account", Answer::envelope(other_account), std::string(messages::kDifferentAccount)},
        {"an empty onboarding state", Answer::envelope(empty_onboarding), std::string(messages::kInvalidAssistantSettings)},
        {"no memory count", Answer::envelope(no_count),
         "Quorix returned an invalid personal assistant response: missing field `memoryCount`"},
        {"401", Answer::json(401, "{}"), "Quorix assistant update returned HTTP 401 Unauthorized"},
    };
    for (const auto &row : rows) {
        fake_.script("PATCH", kAssistantPath, row.answer);
        // An empty onboarding state counts as given and is sent; only the one in the answer is
        // checked. Were it refused beforehand, the 401 row could not get its HTTP sentence.
        EXPECT_THAT(update({.onboarding_state = ""}).text, StartsWith(row.refusal)) << row.name;
        EXPECT_EQ(file(), before) << row.name;
    }
    // Comes after the 401 row, so it also shows that an HTTP refusal does not delete the token.
    // The lookup goes through the external tool, not through the keychain class the service uses.
    EXPECT_THAT(quorix::testing::search_with_secret_tool(kPersonalService, token_account()),
                HasSubstr(std::string("secret = ") + kToken));

    // Without preferredName the identity is stored without one.
    fake_.script("PATCH", kAssistantPath, Answer::envelope(account));
    ASSERT_TRUE(update({.enabled = true}).ok);
    EXPECT_EQ(stored().preferred_name, std::nullopt);
}

// Pins the order of the checks: the saved identity is examined first, then its origin, and only
// after that may a request go out. The log is checked once at the end and covers all the refusals.
TEST_F(PersonalAssistantTest, TheIdentityStepComesFirstAndSendsNothing) {
    // An expired connection, and an unknown user whatever the memory id.
    ProfileStore store;
    DesktopIdentity expired = stored_identity();
    expired.expires_at = "2020-01-01T00:00:00Z";
    store.upsert_identity(expired);
    ASSERT_TRUE(store.save(profiles_path()).ok());
    EXPECT_EQ(list().text, keychain_messages::kIdentityExpired);
    // Both the id and the user are invalid here, so the sentence returned shows which check ran
    // first.
    EXPECT_EQ(forget("", "nobody").text, keychain_messages::kNoIdentity);

    // A saved origin that is not HTTPS gets no token.
    DesktopIdentity plain = stored_identity();
    plain.api_base = "http://127.0.0.1:" + std::to_string(fake_.port());
    // The entry has the same user id and takes the expired one's place. Its expiry is again a day
    // ahead, so only the scheme can cause the next refusal.
    store.upsert_identity(plain);
    ASSERT_TRUE(store.save(profiles_path()).ok());
    // The origin's refusal arrives wrapped in the list command's own sentence, while the expired
    // identity above is reported without one.
    EXPECT_EQ(list().text, messages::could_not_load_memories(messages::kSavedApiBaseNotHttpsOrigin));

    // A missing file counts as a store without identities, so the page reads the ordinary sentence
    // and not a file error.
    std::filesystem::remove(profiles_path());
    EXPECT_EQ(update({.enabled = true}).text, keychain_messages::kNoIdentity);
    EXPECT_TRUE(fake_.requests().empty());
}

// Follows the list from the service's answer to the page's array and the saved count, then goes
// through sizes and contents that must be refused.
TEST_F(PersonalAssistantTest, ListAnswersTheMemoriesAndStoresTheirCount) {
    // Evidence and importance may be missing from the service's answer. The page still gets both
    // members, as null, so its entries have the same shape.
    json bare = memory({{"id", "m-2"}});
    bare.erase("evidence");
    bare.erase("importance");
    fake_.script("GET", kMemoriesPath, Answer::envelope({{"memories", {memory(), bare}}}));
    const PageAnswer listed = list();
    ASSERT_TRUE(listed.ok) << listed;
    // Unlike the PATCH body, the entries keep the record's own member order and are not sorted;
    // the comparison is of text, so a changed order fails.
    EXPECT_EQ(listed.text,
              R"([{"id":"m-1","kind":"fact","value":"Likes tea","evidence":"chat","source":"chat","importance":"low",)"
              R"("revision":2,"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"},)"
              R"({"id":"m-2","kind":"fact","value":"Likes tea","evidence":null,"source":"chat","importance":null,)"
              R"("revision":2,"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"}])");
    const auto sent = requests_to(kMemoriesPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/v1/personal-assistant/memories?limit=200");
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
    // The answer carries no count. The 2 is the number of entries received, replacing the 5 the
    // fixture began with.
    EXPECT_EQ(stored().memory_count, 2u);

    // An empty list is a valid answer and has to lower the saved count to 0, not leave the earlier
    // 2.
    fake_.script("GET", kMemoriesPath, Answer::envelope({{"memories", json::array()}}));
    EXPECT_EQ(list().text, "[]");
    EXPECT_EQ(stored().memory_count, 0u);

    // Refusals leave the file as it was.
    const std::string before = file();
    json no_revision = memory();
    // The spoiled entry is sent after a valid one: a single bad memory refuses the whole list and
    // is not silently skipped.
    no_revision.erase("revision");
    // An envelope of exactly the limit is read; one byte more is not.
    const std::string head = R"({"data":{"memories":[]},"pad":")";
    // The limit counts the whole body. The head is 31 bytes and the closing quote and brace are 2,
    // so 262,144 - 31 - 2 = 262,111 letters fill it exactly. The extra `pad` member does not
    // disturb the reading.
    const std::string at_limit = head + std::string(262'144 - head.size() - 2, 'x') + "\"}";
    // 4294967296 is 2^32, one more than 32 bits can hold. The oversized body differs from the
    // accepted one by a trailing space, which is still valid JSON, so only its size can cause the
    // refusal.
    const struct {
        const char *name;
        Answer answer;
        std::string answered;
    } rows[] = {
        {"no revision", Answer::envelope({{"memories", {memory(), no_revision}}}),
         "Quorix returned an invalid personal memory response: missing field `revision`"},
        {"revision past 32 bits", Answer::envelope({{"memories", {memory({{"revision", 4294967296}})}}}),
         "Quorix returned an invalid personal memory response: invalid value"},
        {"401", Answer::json(401, "{}"), "Quorix personal memory returned HTTP 401 Unauthorized"},
        {"one byte over the limit", Answer::json(200, at_limit + " "), "Quorix personal memory response is too large"},
        {"at the limit", Answer::json(200, at_limit), "[]"},
    };
    for (const auto &row : rows) {
        fake_.script("GET", kMemoriesPath, row.answer);
        EXPECT_THAT(list().text, StartsWith(row.answered)) << row.name;
        // Holds for the accepted row too: the saved count was already 0, and an empty list saves 0
        // again.
        EXPECT_EQ(file(), before) << row.name;
    }
}

// Follows the id into the request target and each successful forget into the saved count, then
// covers refused ids, the floor of the count and a save that fails.
TEST_F(PersonalAssistantTest, ForgetSendsTheIdAsOneSegmentAndLowersTheCount) {
    // Bytes with a meaning in a URL are percent-encoded: unencoded, the "?" in "a b?#" would start
    // a query and cut the id short. The encoding works on UTF-8 bytes, so one "ü" becomes %C3%BC.
    // Letters, digits and "-._~" stay as they are, and 256 characters is still allowed.
    const struct {
        std::string id;
        std::string target;
    } sent[] = {{"a b?#", "/api/v1/personal-assistant/memories/a%20b%3F%23"},
                {"\u00fc", "/api/v1/personal-assistant/memories/%C3%BC"},
                {"m-1._~", "/api/v1/personal-assistant/memories/m-1._~"},
                {std::string(256, 'i'), "/api/v1/personal-assistant/memories/" + std::string(256, 'i')}};
    for (const auto &row : sent) {
        fake_.script("DELETE", row.target, Answer::empty(204));
        // The service answers 204 without a body, which the page receives as null.
        EXPECT_EQ(forget(row.id).text, "null") << row.id;
        EXPECT_EQ(fake_.requests().back().target, row.target);
    }
    EXPECT_EQ(stored().memory_count, 1u);

    // Remembered so that the refused ids can be shown to add no request.
    const std::size_t requests = fake_.requests().size();
    // With 256 accepted above, 257 marks the exact limit. A slash is refused outright, not encoded
    // as %2F.
    for (const std::string &id : {std::string(), std::string(257, 'i'), std::string("a/b")}) {
        EXPECT_EQ(forget(id).text, messages::kInvalidMemoryId) << id;
    }
    EXPECT_EQ(fake_.requests().size(), requests);

    // The count stops at 0.
    ASSERT_EQ(forget("mem-1").text, "null");
    // The first of these two lowers the count from 1 to 0. This one succeeds as well, and
    // subtracting again would wrap an unsigned count around.
    ASSERT_EQ(forget("mem-2").text, "null");
    EXPECT_EQ(stored().memory_count, 0u);
    // Forgetting the same memory twice is reported as the service's 404 and not treated as
    // success.
    EXPECT_EQ(forget("mem-1").text, "Quorix forget memory returned HTTP 404 Not Found");

    // A save that fails after the service forgot: the save's sentence.
    fake_.script("DELETE", "/api/v1/personal-assistant/memories/m-9", Answer::empty(204));
    // The store stages a save in profiles.json.<pid>.tmp beside the file, and an existing file of
    // that name makes the staging fail. The name built here has to follow the store's naming.
    const std::filesystem::path leftover = profiles_path().string() + "." + std::to_string(::getpid()) + ".tmp";
    quorix::testing::write_bytes(leftover, "");
    EXPECT_THAT(forget("m-9").text, StartsWith("Could not stage desktop profiles: "));
    std::filesystem::remove(leftover);
}

TEST_F(PersonalAssistantTest, DeleteAllAndExport) {
    EXPECT_EQ(run(quorix::auth::desktop_delete_all_personal_memories(service_, std::string(fake_account::kUserId))).text,
              "null");
    const auto deleted = requests_to("/api/v1/personal-assistant/memories/all");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].method, "DELETE");
    // The phrase is supplied by the command itself; its caller passes only the user.
    EXPECT_EQ(deleted[0].body, R"({"confirmation":"DELETE ALL PERSONAL MEMORIES"})");
    // Goes straight from 5 to 0, without a list request to count what is left.
    EXPECT_EQ(stored().memory_count, 0u);

    const std::string before = file();
    // Splices `data` into the envelope as raw JSON. A successful export is itself a JSON string
    // holding the document, so it is parsed once to get the text; a refusal is returned as it is,
    // so a mismatch shows its sentence.
    auto exported = [&](const std::string &data) {
        fake_.script("GET", "/api/v1/personal-assistant/export", Answer::json(200, R"({"data":)" + data + "}"));
        const PageAnswer answer =
            run(quorix::auth::desktop_export_personal_memories(service_, std::string(fake_account::kUserId)));
        return answer.ok ? json::parse(answer.text).get<std::string>() : answer.text;
    };
    // Null data is exported like any other value and not refused.
    EXPECT_EQ(exported("null"), "{\n  \"data\": null\n}");
    EXPECT_EQ(exported(R"({"b":{"z":1,"a":[]},"a":{},"\u00e9":true})"),
              "{\n  \"data\": {\n    \"a\": {},\n    \"b\": {\n      \"a\": [],\n      \"z\": 1\n    },\n"
              "    \"\u00e9\": true\n  }\n}");
    EXPECT_EQ(file(), before);
}

// Checks the code and the address before anything is opened, and that the page gets only the
// members it needs.
TEST_F(PersonalAssistantTest, PromotionOpensTheReviewPageOnlyForAValidAnswer) {
    const std::string path = "/api/v1/personal-assistant/knowledge/promotions";
    // The `extra` member stands for data the page did not ask for; the accepted answer below must
    // not pass it on.
    const auto answer = [](std::string code, std::string uri) {
        return Answer::envelope({{"userCode", code},
                                 {"verificationUri", uri},
                                 {"promotion", {{"expiresAt", "2030-01-01T00:00:00Z"}, {"extra", 1}}}});
    };
    const std::string before = file();
    // Three and five characters after the hyphen surround the accepted four. The last row has a
    // good code, so its refusal comes from the query in the address.
    const struct {
        Answer answer;
        std::string_view refusal;
    } rows[] = {
        {answer("ABCD-EFG", "https://example.com/review"), messages::kInvalidCopyCode},
        {answer("ABCD-EFGHI", "https://example.com/review"), messages::kInvalidCopyCode},
        {answer("ABCD-EFGH", "https://example.com/review?x=1"), messages::kUnsafeVerificationUrl},
    };
    for (const auto &row : rows) {
        fake_.script("POST", path, row.answer);
        EXPECT_EQ(promote("mem-1").text, row.refusal);
    }
    EXPECT_EQ(promote("a/b").text, messages::kInvalidMemoryId);

    fake_.script("POST", path, answer("ABCD-EFGH", "HTTPS://Example.COM:443/a/../review"));
    EXPECT_EQ(promote("mem-1").text, R"({"userCode":"ABCD-EFGH","expiresAt":"2030-01-01T00:00:00Z"})");
    EXPECT_EQ(requests_to(path).back().body, R"({"memoryId":"mem-1"})");
    // Exactly one entry, so the refused answers above opened nothing. The trailing bar belongs to
    // the stub's record, not to the address.
    EXPECT_EQ(browser_.opened(1), std::vector<std::string>{"https://example.com/review|"});

    // The service's own answer for a memory it holds.
    const PageAnswer started = promote("mem-2");
    EXPECT_THAT(started.text, StartsWith(R"({"userCode":"COPY-)")) << started;
    EXPECT_EQ(browser_.opened(2).at(1), fake_.origin() + "/review/promotion|");
    EXPECT_EQ(file(), before);
}

// The new count has to be applied to the file as it stands when the answer arrives. Saving a copy
// loaded before the request would undo whatever was written in between.
TEST_F(PersonalAssistantTest, ACountUpdateKeepsWhatOthersSavedAndDoesNotRestoreARemovedIdentity) {
    // Scripts the next list answer with one memory and holds it until the returned gate is opened.
    // It has to run before the list it is meant for.
    const auto held_list = [&] {
        auto gate = std::make_shared<Gate>();
        Answer held = Answer::envelope({{"memories", {memory()}}});
        held.before_headers = Pause{.gate = gate};
        fake_.script("GET", kMemoriesPath, held);
        return gate;
    };

    // A profile connected while the list was under way survives the count update.
    auto gate = held_list();
    // list() blocks until the answer comes, so it needs its own thread while this one edits the
    // file and opens the gate.
    auto waiting = std::async(std::launch::async, [this] { return list(); });
    // Once the request has arrived, the command has already read the identity. Without this wait
    // the edit could come first, and nothing would change during the call.
    ASSERT_TRUE(fake_.wait_for_requests(1));
    ASSERT_NO_FATAL_FAILURE(quorix::testing::save_other_profile(profiles_path()));
    gate->open();
    // Getting the result also waits for the command's save, so the load that follows sees the
    // final file.
    ASSERT_TRUE(waiting.get().ok);
    auto after = ProfileStore::load(profiles_path());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->profiles.size(), 1u);
    EXPECT_EQ(after->identities.at(0).memory_count, 1u);

    // An identity removed meanwhile stays removed; the list is still answered.
    gate = held_list();
    waiting = std::async(std::launch::async, [this] { return list(); });
    // The log still holds the first list's request, so the second one makes two.
    ASSERT_TRUE(fake_.wait_for_requests(2));
    ASSERT_TRUE(ProfileStore::update(profiles_path(), [&](ProfileStore &store) {
                    store.identities.clear();
                    return quorix::Status{};
                }).ok());
    gate->open();
    EXPECT_THAT(waiting.get().text, StartsWith(R"([{"id":"m-1")"));
    after = ProfileStore::load(profiles_path());
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->identities.empty());
    // The profile saved during the first list is still there, so neither the removal nor the
    // second list rewrote the file from an older copy.
    EXPECT_EQ(after->profiles.size(), 1u);
}

// Unlike a list, a settings update answers with the saved identity. With none left to save into,
// it has to refuse.
TEST_F(PersonalAssistantTest, ASettingsUpdateDoesNotRestoreAnIdentityRemovedMeanwhile) {
    auto gate = std::make_shared<Gate>();
    // Complete and valid for this user, so only the removed identity can cause the refusal.
    Answer held = Answer::envelope({{"identity", {{"id", fake_account::kUserId}, {"email", "a@example.com"}, {"label", "A"}}},
                                    {"assistant",
                                     {{"assistantName", "Zuli"}, {"locale", "en"}, {"enabled", false},
                                      {"memoryEnabled", true}, {"memoryCaptureMode", "review"}, {"memoryPaused", false},
                                      {"onboardingState", "completed"}, {"memoryCount", 1}}}});
    held.before_headers = Pause{.gate = gate};
    fake_.script("PATCH", kAssistantPath, held);
    auto waiting = std::async(std::launch::async, [this] { return update({.enabled = false}); });
    ASSERT_TRUE(fake_.wait_for_requests(1));
    ASSERT_TRUE(ProfileStore::update(profiles_path(), [&](ProfileStore &store) {
                    store.identities.clear();
                    return quorix::Status{};
                }).ok());
    // Taken after the removal and before the gate opens, while the command is still waiting, so
    // any later write would show as a difference.
    const std::string removed = file();
    gate->open();
    EXPECT_EQ(waiting.get().text, keychain_messages::kNoIdentity);
    EXPECT_EQ(file(), removed);
}

}  // namespace
