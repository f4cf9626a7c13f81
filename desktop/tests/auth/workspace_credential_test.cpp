// A saved workspace credential handed out and renewed: the authorization service against the fake workspace
// service over real TLS (trusted through SSL_CERT_FILE), a real Secret Service (gnome-keyring in the test's
// private session), profiles.json in the test's folder and a frozen UTC clock the test sets.
//
// What is checked is what a caller and the user can see: the answer, what the fake was sent, what the secret
// store and the file hold afterwards.
#include "auth/authorization_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/messages.h"
#include "fake_workspace/fake_workspace.h"
#include "keychain/keychain.h"
#include "profiles/messages.h"
#include "profiles/profiles.h"
#include "secret_service/secret_service_store.h"
#include "secret_tool.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "../keychain/memory_secret_store.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quorix::auth::AuthorizationService;
using quorix::auth::CredentialFailureKind;
using quorix::auth::WorkspaceCredential;
using quorix::profiles::DesktopProfile;
using quorix::profiles::ProfileStore;
using quorix::testing::Answer;
using quorix::testing::FakeWorkspace;
using quorix::testing::Gate;
using quorix::testing::Pause;
using quorix::testing::ScopedEnv;
using quorix::testing::TrustedFakeWorkspace;
using testing::StartsWith;
namespace fake_account = quorix::testing::fake_account;
namespace messages = quorix::auth::messages;

namespace {

constexpr const char *kRefreshPath = "/api/v1/auth/device/refresh";
constexpr const char *kAuthorityPath = "/api/v1/workspace";
constexpr std::chrono::milliseconds kLaunchMargin = 600s;

using CredentialResult = quorix::Result<WorkspaceCredential, quorix::auth::CredentialFailure>;

std::string utc(std::int64_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string fake_profile_id() { return quorix::profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId); }

// A renewal answer, the fake's own with `changes` merged in (a null member is removed).
json renewal(const json &changes = json::object()) {
    json data = {{"status", "granted"},
                 {"connectionType", "workspace"},
                 {"token", "qrx_renewed_access"},
                 {"tokenType", "Bearer"},
                 {"expiresAt", quorix::testing::utc_in(1h)},
                 {"refreshToken", "renewed_refresh"},
                 {"refreshExpiresAt", quorix::testing::utc_in(720h)},
                 {"scopes", fake_account::workspace_scopes()},
                 {"workspace", {{"id", fake_account::kWorkspaceId}, {"slug", fake_account::kWorkspaceSlug}}},
                 {"user", {{"id", fake_account::kUserId}}}};
    data.merge_patch(changes);
    return data;
}

// The fake's authority record, naming `user` as the member.
json authority_naming(const std::string &user) {
    return {{"id", fake_account::kWorkspaceId},
            {"name", fake_account::kWorkspaceName},
            {"vertical", fake_account::kVertical},
            {"readOnly", false},
            {"scopes", fake_account::workspace_scopes()},
            {"authorization",
             {{"rbacAvailable", true},
              {"allowAll", false},
              {"permissionKeys", {"travel.view", "tasks.view", "tasks.edit", "meetings.file"}}}},
            {"profile",
             {{"catalogVersion", 1}, {"entitlementKeys", {"travel", "tasks", "meetings"}}, {"experienceGroups", {"workspace"}}}},
            {"principal",
             {{"id", user},
              {"email", fake_account::kUserEmail},
              {"label", fake_account::kUserLabel},
              {"membershipRole", fake_account::kMembershipRole}}}};
}

class WorkspaceCredentialTest : public ::testing::Test {
protected:
    WorkspaceCredentialTest() { clear_items(); }
    ~WorkspaceCredentialTest() override { clear_items(); }

    void clear_items() {
        for (const std::string &account : {fake_profile_id(), other_user_id(), renamed_id()}) {
            (void)keychain_.delete_token(account);
            (void)keychain_.delete_refresh_token(account);
        }
    }
    static std::string other_user_id() { return quorix::profiles::profile_id(fake_account::kWorkspaceSlug, "user-other"); }
    static std::string renamed_id() { return quorix::profiles::profile_id("fake-works-renamed", fake_account::kUserId); }

    std::shared_ptr<AuthorizationService> make_service(std::shared_ptr<quorix::keychain::SecretStore> store) {
        quorix::auth::AuthorizationOptions options;
        options.wall = [now = now_] {
            return quorix::profiles::Instant{std::chrono::sys_seconds(std::chrono::seconds(now->load())), 0};
        };
        auto made = AuthorizationService::create(profiles_path(), quorix::keychain::Keychain(std::move(store)), options);
        EXPECT_TRUE(made.ok()) << made.error();
        return made.value();
    }

    std::filesystem::path profiles_path() const { return fake_.folder() / "profiles.json"; }
    std::int64_t now() const { return now_->load(); }

    // The fake's connection, expiring `ahead` seconds after the frozen clock, saved against `api_base`.
    DesktopProfile profile(std::int64_t ahead, std::string api_base = "") const {
        DesktopProfile p;
        p.id = fake_profile_id();
        p.workspace_id = fake_account::kWorkspaceId;
        p.workspace_slug = fake_account::kWorkspaceSlug;
        p.workspace_label = fake_account::kWorkspaceName;
        p.user_id = fake_account::kUserId;
        p.user_email = fake_account::kUserEmail;
        p.user_label = fake_account::kUserLabel;
        p.vertical = fake_account::kVertical;
        p.role = fake_account::kMembershipRole;
        p.scopes = fake_account::workspace_scopes();
        p.expires_at = utc(now() + ahead);
        p.refresh_expires_at = utc(now() + 86'400);
        p.api_base = api_base.empty() ? fake_.origin() : std::move(api_base);
        return p;
    }

    void save(const std::vector<DesktopProfile> &profiles) {
        ProfileStore store;
        store.profiles = profiles;
        auto saved = store.save(profiles_path());
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    void store_items(std::optional<std::string> access, std::optional<std::string> refresh) {
        clear_items();
        if (access) {
            ASSERT_TRUE(keychain_.set_token(fake_profile_id(), *access).ok());
        }
        if (refresh) {
            ASSERT_TRUE(keychain_.set_refresh_token(fake_profile_id(), *refresh).ok());
        }
    }
    // "access|refresh" as stored now ("-" for a missing item).
    std::string items(const std::string &account = fake_profile_id()) const {
        auto access = keychain_.get_token(account);
        auto refresh = keychain_.get_refresh_token(account);
        EXPECT_TRUE(access.ok() && refresh.ok());
        return access.value().value_or("-") + "|" + refresh.value().value_or("-");
    }

    CredentialResult credential(std::chrono::milliseconds margin, const std::string &id = fake_profile_id()) {
        return runtime_.block_on(service_->workspace_credential(id, margin));
    }
    std::size_t refreshes(const FakeWorkspace &fake) const {
        std::size_t count = 0;
        for (const auto &r : fake.requests()) count += r.path() == kRefreshPath;
        return count;
    }

    TrustedFakeWorkspace fake_;
    ScopedEnv api_base_{"QUORIX_API_BASE", fake_.origin()};
    std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count());
    std::shared_ptr<quorix::keychain::SecretStore> secrets_ = std::make_shared<quorix::secret_service::SecretServiceStore>();
    quorix::keychain::Keychain keychain_{secrets_};
    std::shared_ptr<AuthorizationService> service_ = make_service(secrets_);
    quorix::async::Runtime runtime_{{.workers = 4, .blocking_threads = 2}};
};

TEST_F(WorkspaceCredentialTest, DecidesBetweenTheStoredCredentialARenewalAndAReconnection) {
    enum Outcome { Stored, Renewed, Reconnect };
    const struct {
        const char *name;
        std::int64_t expires_in;  // seconds after the frozen clock
        std::chrono::milliseconds margin;
        bool access;
        bool refresh;
        Outcome outcome;
    } rows[] = {
        {"11 minutes ahead, margin 600", 660, kLaunchMargin, true, true, Stored},
        {"11 minutes ahead, margin 0", 660, 0ms, true, true, Stored},
        {"expiry exactly now + margin", 600, kLaunchMargin, true, true, Renewed},
        {"expired with a refresh token", -1, 0ms, true, true, Renewed},
        {"access item missing, expiry far ahead", 86'400, kLaunchMargin, false, true, Renewed},
        {"no refresh token, 5 minutes ahead", 300, kLaunchMargin, true, false, Stored},
        {"no refresh token, expiry just passed", 0, kLaunchMargin, true, false, Reconnect},
        {"no items at all, expiry ahead", 86'400, 0ms, false, false, Reconnect},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const DesktopProfile saved = profile(row.expires_in);
        save({saved});
        store_items(row.access ? std::optional<std::string>("old_access") : std::nullopt,
                    row.refresh ? std::optional<std::string>("old_refresh") : std::nullopt);
        const std::string file_before = quorix::testing::read_bytes(profiles_path());
        const std::string items_before = items();
        const std::size_t refreshes_before = refreshes(fake_);

        const CredentialResult got = credential(row.margin);
        switch (row.outcome) {
        case Stored:
            ASSERT_TRUE(got.ok()) << got.error().sentence;
            EXPECT_EQ(got->profile, saved);
            EXPECT_EQ(got->access_token, "old_access");
            EXPECT_FALSE(got->renewed);
            break;
        case Renewed:
            ASSERT_TRUE(got.ok()) << got.error().sentence;
            EXPECT_TRUE(got->renewed);
            EXPECT_EQ(items(), got->access_token + "|" + std::string(fake_account::kRefreshTokenStem) +
                                   got->access_token.substr(fake_account::kAccessTokenStem.size()));
            break;
        case Reconnect:
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().sentence, messages::kNeedsReconnection);
            break;
        }
        EXPECT_EQ(refreshes(fake_) - refreshes_before, row.outcome == Renewed ? 1u : 0u);
        if (row.outcome != Renewed) {
            EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
            EXPECT_EQ(items(), items_before);
        }
    }
}

TEST_F(WorkspaceCredentialTest, ARenewalSendsTheRefreshTokenAndSavesBothTokensAndTheProfileInItsPlace) {
    DesktopProfile first = profile(86'400);
    first.id = "aardvark-1";
    first.workspace_label = "Aardvark";
    DesktopProfile last = first;
    last.id = "zebra-1";
    last.workspace_label = "Zebra";
    save({first, profile(-60), last});
    store_items("old_access", "old_refresh");
    fake_.script("POST", kRefreshPath, Answer::envelope(renewal()));

    const CredentialResult got = credential(kLaunchMargin);
    ASSERT_TRUE(got.ok()) << got.error().sentence;
    EXPECT_TRUE(got->renewed);
    EXPECT_EQ(got->access_token, "qrx_renewed_access");

    const auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path(), kRefreshPath);
    EXPECT_EQ(sent[0].body, R"({"refreshToken":"old_refresh"})");
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].path(), kAuthorityPath);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer qrx_renewed_access");

    EXPECT_EQ(items(), "qrx_renewed_access|renewed_refresh");
    auto stored = ProfileStore::load(profiles_path());
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->profiles.size(), 3u);
    EXPECT_EQ(stored->profiles[0], first);
    EXPECT_EQ(stored->profiles[1], got->profile);
    EXPECT_EQ(stored->profiles[2], last);
    EXPECT_EQ(got->profile.id, fake_profile_id());
    EXPECT_EQ(got->profile.expires_at, renewal()["expiresAt"]);
    EXPECT_EQ(got->profile.refresh_expires_at, renewal()["refreshExpiresAt"]);

    // Renewed and fresh again: the next call is answered from the store.
    const CredentialResult again = credential(kLaunchMargin);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->renewed);
    EXPECT_EQ(again->access_token, "qrx_renewed_access");
    EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(WorkspaceCredentialTest, ARefusedOrUnusableRenewalWritesNothing) {
    const struct {
        const char *name;
        Answer refresh;
        std::optional<json> authority;
        std::string sentence;
        CredentialFailureKind kind = CredentialFailureKind::Other;
    } rows[] = {
        {"401", Answer::json(401, R"({"error":"revoked"})"), {}, messages::renewal_status(401),
         CredentialFailureKind::RefreshRefused},
        {"pending", Answer::envelope({{"status", "pending"}}), {}, std::string(messages::kInvalidRenewal)},
        {"personal", Answer::envelope(renewal({{"connectionType", "personal"}})), {}, std::string(messages::kInvalidRenewal)},
        {"no refresh token", Answer::envelope(renewal({{"refreshToken", nullptr}})), {}, std::string(messages::kInvalidRenewal)},
        {"no refresh expiry", Answer::envelope(renewal({{"refreshExpiresAt", nullptr}})), {},
         std::string(messages::kInvalidRenewal)},
        {"no workspace", Answer::envelope(renewal({{"workspace", nullptr}})), {}, std::string(messages::kInvalidRenewal)},
        {"another user", Answer::envelope(renewal({{"user", {{"id", "user-other"}}}})), authority_naming("user-other"),
         std::string(messages::kDifferentIdentity)},
        {"a changed slug", Answer::envelope(renewal({{"workspace", {{"slug", "fake-works-renamed"}}}})), {},
         std::string(messages::kDifferentIdentity)},
    };
    save({profile(-60)});
    store_items("old_access", "old_refresh");
    const std::string file_before = quorix::testing::read_bytes(profiles_path());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fake_.script("POST", kRefreshPath, row.refresh);
        if (row.authority) fake_.script("GET", kAuthorityPath, Answer::envelope(*row.authority));
        const CredentialResult got = credential(kLaunchMargin);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().sentence, row.sentence);
        EXPECT_EQ(got.error().kind, row.kind);
        if (row.kind == CredentialFailureKind::RefreshRefused) {
            EXPECT_EQ(got.error().refused_status, 401);
        }
        EXPECT_EQ(items(), "old_access|old_refresh");
        EXPECT_EQ(items(other_user_id()), "-|-");
        EXPECT_EQ(items(renamed_id()), "-|-");
        EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
    }
}

TEST_F(WorkspaceCredentialTest, AnUnreachableServiceGivesTheRenewalSentenceAndWritesNothing) {
    std::string closed_origin;
    {
        FakeWorkspace gone(fake_.test_authority());
        closed_origin = gone.origin();
    }
    ScopedEnv elsewhere{"QUORIX_API_BASE", closed_origin};
    service_ = make_service(secrets_);
    save({profile(-60, closed_origin)});
    store_items("old_access", "old_refresh");
    const std::string file_before = quorix::testing::read_bytes(profiles_path());

    const CredentialResult got = credential(kLaunchMargin);
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().sentence, StartsWith(messages::could_not_renew("")));
    EXPECT_EQ(got.error().kind, CredentialFailureKind::Other);
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
}

TEST_F(WorkspaceCredentialTest, AProfileSavedAgainstAnotherOriginIsNeverRenewedThere) {
    FakeWorkspace other(fake_.test_authority());
    save({profile(86'400, other.origin())});
    store_items("old_access", "old_refresh");

    const CredentialResult fresh = credential(kLaunchMargin);
    ASSERT_TRUE(fresh.ok()) << fresh.error().sentence;
    EXPECT_FALSE(fresh->renewed);

    save({profile(-60, other.origin())});
    const std::string file_before = quorix::testing::read_bytes(profiles_path());
    const CredentialResult due = credential(kLaunchMargin);
    ASSERT_FALSE(due.ok());
    EXPECT_EQ(due.error().sentence, messages::kApiBaseMismatch);
    EXPECT_EQ(due.error().kind, CredentialFailureKind::OriginMismatch);
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
}

TEST_F(WorkspaceCredentialTest, TwoCallersForOneDueProfileMakeOneRefresh) {
    save({profile(-60)});
    store_items("old_access", "old_refresh");
    auto gate = std::make_shared<Gate>();
    Answer held = Answer::envelope(renewal());
    held.before_headers = Pause{.gate = gate};
    fake_.script("POST", kRefreshPath, held);

    auto first = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
    ASSERT_TRUE(fake_.wait_for_requests(1, 60s));
    auto second = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
    ASSERT_TRUE(quorix::testing::wait_until([&] { return service_->renewal_lock().waiting() == 1; }));
    gate->open();

    const CredentialResult a = first.get();
    const CredentialResult b = second.get();
    ASSERT_TRUE(a.ok()) << a.error().sentence;
    ASSERT_TRUE(b.ok()) << b.error().sentence;
    EXPECT_TRUE(a->renewed);
    EXPECT_FALSE(b->renewed);
    EXPECT_EQ(b->access_token, "qrx_renewed_access");
    EXPECT_EQ(b->profile, a->profile);
    EXPECT_EQ(refreshes(fake_), 1u);
}

TEST_F(WorkspaceCredentialTest, ChangesToTheStoreDuringARenewalAreKept) {
    DesktopProfile added = profile(86'400);
    added.id = "added-1";
    added.workspace_label = "Added Meanwhile";

    for (const bool remove_renewed : {false, true}) {
        SCOPED_TRACE(remove_renewed ? "the renewed profile removed meanwhile" : "a profile added meanwhile");
        save({profile(-60)});
        store_items("old_access", "old_refresh");
        auto gate = std::make_shared<Gate>();
        Answer held = Answer::envelope(renewal());
        held.before_headers = Pause{.gate = gate};
        fake_.script("POST", kRefreshPath, held);
        const std::size_t before = fake_.requests().size();

        auto renewing = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
        ASSERT_TRUE(fake_.wait_for_requests(before + 1, 60s));
        const quorix::Status edited = ProfileStore::update(profiles_path(), [&](ProfileStore &store) {
            if (remove_renewed) {
                store.profiles.clear();
            } else {
                store.upsert(added);
            }
            return quorix::Status{};
        });
        ASSERT_TRUE(edited.ok());
        gate->open();
        const CredentialResult got = renewing.get();

        auto stored = ProfileStore::load(profiles_path());
        ASSERT_TRUE(stored.ok());
        if (remove_renewed) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().sentence, messages::kUnknownProfile);
            EXPECT_TRUE(stored->profiles.empty());
            EXPECT_EQ(items(), "-|-");
        } else {
            ASSERT_TRUE(got.ok()) << got.error().sentence;
            ASSERT_EQ(stored->profiles.size(), 2u);
            EXPECT_EQ(stored->profiles[0], added);
            EXPECT_EQ(stored->profiles[1], got->profile);
        }
    }
}

TEST_F(WorkspaceCredentialTest, AnUnusableExpiryOrMarginIsRefusedBeforeAnyRequest) {
    auto memory = std::make_shared<quorix::testing::MemorySecretStore>();
    service_ = make_service(memory);
    ASSERT_TRUE(quorix::keychain::Keychain(memory).set_token(fake_profile_id(), "old_access").ok());
    DesktopProfile unreadable = profile(0);
    unreadable.expires_at = "2030-01-01 00:00:00";
    const struct {
        const char *name;
        DesktopProfile saved;
        std::chrono::milliseconds margin;
        std::string_view sentence;
    } rows[] = {
        {"an expiry without its offset", unreadable, kLaunchMargin, quorix::profiles::messages::kProfileExpiryInvalid},
        {"a negative margin", profile(86'400), -1ms, messages::kRefreshIntervalInvalid},
        {"a margin past the year 9999", profile(86'400), std::chrono::milliseconds::max(), messages::kRefreshIntervalInvalid},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        save({row.saved});
        const CredentialResult got = credential(row.margin);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().sentence, row.sentence);
    }
    EXPECT_TRUE(fake_.requests().empty());
}

// A store that notes the account of every read, on top of the in-memory one.
class ReadLog final : public quorix::keychain::SecretStore {
public:
    quorix::Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        accounts.emplace_back(account);
        return inner.read(service, account);
    }
    quorix::Status store(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        return inner.store(service, account, secret);
    }
    quorix::Status remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        return inner.remove(service, account);
    }
    std::vector<std::string> read_accounts() {
        std::lock_guard lock(mutex_);
        return accounts;
    }

    quorix::testing::MemorySecretStore inner;

private:
    std::mutex mutex_;
    std::vector<std::string> accounts;
};

TEST_F(WorkspaceCredentialTest, AnUnknownProfileReadsNoSecret) {
    auto log = std::make_shared<ReadLog>();
    service_ = make_service(log);
    save({profile(86'400)});
    const CredentialResult got = credential(kLaunchMargin, "missing-1");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().sentence, messages::kUnknownProfile);
    EXPECT_TRUE(log->read_accounts().empty());
}

TEST_F(WorkspaceCredentialTest, WaitersTakeTheRenewalLockInArrivalOrder) {
    auto log = std::make_shared<ReadLog>();
    service_ = make_service(log);
    quorix::keychain::Keychain memory{log};
    std::vector<DesktopProfile> saved;
    for (const char *id : {"a-1", "b-1", "c-1"}) {
        DesktopProfile p = profile(86'400);
        p.id = id;
        p.workspace_label = id;
        saved.push_back(p);
        ASSERT_TRUE(memory.set_token(id, std::string("token-") + id).ok());
    }
    save(saved);

    auto held = runtime_.block_on(service_->renewal_lock().lock());
    std::vector<std::future<CredentialResult>> callers;
    for (const char *id : {"c-1", "a-1", "b-1"}) {
        callers.push_back(std::async(std::launch::async, [this, id] { return credential(kLaunchMargin, id); }));
        const std::size_t queued = callers.size();
        ASSERT_TRUE(quorix::testing::wait_until([&] { return service_->renewal_lock().waiting() == queued; }));
    }
    held.release();
    for (auto &caller : callers) {
        const CredentialResult got = caller.get();
        ASSERT_TRUE(got.ok()) << got.error().sentence;
    }
    EXPECT_EQ(log->read_accounts(), (std::vector<std::string>{"c-1", "a-1", "b-1"}));
}

}  // namespace
