// What the tests of saved workspace connections share: the fake workspace service over real TLS (trusted
// through SSL_CERT_FILE), a real Secret Service (gnome-keyring in the test's private session), profiles.json in
// the test's folder, a frozen UTC clock the test sets, and the fake's own connection as a saved profile.
#pragma once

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

#include "auth/authorization_service.h"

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


// Keeps a saved connection in three parts that a test can set independently: the profile in
// profiles.json, the access and refresh items in the keyring, and a clock that moves only when
// now_ is given a new value. credential() runs the service's lookup over them to the end; items()
// and refreshes() then show what it stored and sent. The dates in renewal() come from utc_in(),
// which does not see now_, so moving the clock also changes how long a renewed token appears to
// last.
inline constexpr const char *kRefreshPath = "/api/v1/auth/device/refresh";
inline constexpr const char *kAuthorityPath = "/api/v1/workspace";
// Ten minutes, held as 600,000 ms, the unit in which credential() takes its margin.
inline constexpr std::chrono::milliseconds kLaunchMargin = 600s;

using CredentialResult = quorix::Result<WorkspaceCredential, quorix::auth::CredentialFailure>;

// Formats seconds since 1970 as UTC in whole seconds: utc(86'400) gives 1970-01-02T00:00:00Z.
// gmtime_r fills a local struct, so threads do not share a buffer.
inline std::string utc(std::int64_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Both keyring items of the connection are stored under this id as well. It depends on the slug
// and the user, so changing either one leads to another profile and other items.
inline std::string fake_profile_id() { return quorix::profiles::profile_id(fake_account::kWorkspaceSlug, fake_account::kUserId); }

// A renewal answer, the fake's own with `changes` merged in (a null member is removed).
inline json renewal(const json &changes = json::object()) {
    // The dates are computed on each call: the access token ends after an hour, the refresh token
    // after 720 hours, which is 30 days.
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
    // Nested objects are merged member by member and arrays are replaced whole: a change that
    // gives only the workspace's slug keeps its id, while a `scopes` array replaces the full list.
    data.merge_patch(changes);
    return data;
}

// The fake's authority record, naming `user` as the member.
inline json authority_naming(const std::string &user) {
    // Works on a copy, so one test's change does not reach the fake's record, and only the
    // principal's id differs from it.
    json record = fake_account::authority_record();
    record["principal"]["id"] = user;
    return record;
}

// The keyring is cleared before and after each test, because its items are not part of the test's
// folder. The order of the members matters: the service is created in its own initializer, so the
// fake, the environment, the clock and the secret store have to be declared above it.
class SavedConnectionTest : public ::testing::Test {
protected:
    SavedConnectionTest() { clear_items(); }
    ~SavedConnectionTest() override { clear_items(); }

    // Results are ignored because an item is often not there to delete. A test that stores under
    // an account not named here has to add it, or the item is left for the next test.
    void clear_items() {
        for (const std::string &account : {fake_profile_id(), other_user_id(), renamed_id(), std::string("second-1"),
                                           std::string("third-1")}) {
            (void)keychain_.delete_token(account);
            (void)keychain_.delete_refresh_token(account);
        }
        (void)keychain_.delete_personal_token(quorix::profiles::personal_token_id(fake_account::kUserId));
    }
    // This id and the next each differ from fake_profile_id() in one half: here the user, there
    // the workspace slug.
    static std::string other_user_id() { return quorix::profiles::profile_id(fake_account::kWorkspaceSlug, "user-other"); }
    static std::string renamed_id() { return quorix::profiles::profile_id("fake-works-renamed", fake_account::kUserId); }

    // Takes the store as a parameter, so a test can build a second service over another store,
    // such as ReadLog, with the same file and clock.
    std::shared_ptr<AuthorizationService> make_service(std::shared_ptr<quorix::keychain::SecretStore> store) {
        quorix::auth::AuthorizationOptions options;
        // The lambda holds its own share of the counter, so the service's clock stays valid as
        // long as the service does and follows each value a test stores in now_.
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
        // A negative `ahead` gives a token that has already expired: profile(-60) ended a minute
        // ago. The refresh date does not follow it and is always 86,400 seconds, one day, after
        // the frozen clock.
        p.expires_at = utc(now() + ahead);
        p.refresh_expires_at = utc(now() + 86'400);
        p.api_base = api_base.empty() ? fake_.origin() : std::move(api_base);
        return p;
    }

    // Replaces the whole file with the given profiles. A failed assertion returns only from this
    // helper, so the caller goes on unless it checks for fatal failures.
    void save(const std::vector<DesktopProfile> &profiles) {
        ProfileStore store;
        store.profiles = profiles;
        auto saved = store.save(profiles_path());
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    void store_items(std::optional<std::string> access, std::optional<std::string> refresh) {
        // Clearing first makes nullopt mean a missing item and not one left from an earlier call:
        // after storing "a" and nullopt, items() gives "a|-".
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
        // A failed read is a test failure here and is not shown as "-", which stands only for an
        // item that does not exist.
        EXPECT_TRUE(access.ok() && refresh.ok());
        return access.value().value_or("-") + "|" + refresh.value().value_or("-");
    }

    // Blocks the calling thread. While a refresh is held behind a gate, the lookup has to run on
    // another thread, or nothing would be left to open the gate.
    CredentialResult credential(std::chrono::milliseconds margin, const std::string &id = fake_profile_id()) {
        return runtime_.block_on(service_->workspace_credential(id, margin));
    }
    // The next refresh is answered with renewal() only once the returned gate is opened.
    std::shared_ptr<Gate> hold_next_refresh() {
        auto gate = std::make_shared<Gate>();
        // The answer is built now, so its dates count from this call and not from the moment the
        // gate is opened.
        Answer held = Answer::envelope(renewal());
        held.before_headers = Pause{.gate = gate};
        fake_.script("POST", kRefreshPath, held);
        return gate;
    }
    // Takes the fake as a parameter, so a test with two services can count each one separately.
    // The path has to match exactly, and each match adds 1.
    std::size_t refreshes(const FakeWorkspace &fake) const {
        std::size_t count = 0;
        for (const auto &r : fake.requests()) count += r.path() == kRefreshPath;
        return count;
    }

    TrustedFakeWorkspace fake_;
    ScopedEnv api_base_{"QUORIX_API_BASE", fake_.origin()};
    // Atomic because the test changes it while runtime threads may read it. It starts at the real
    // time cut to a whole second, since utc() writes no fraction and expiries then fall exactly
    // `ahead` seconds later.
    std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count());
    // A loaded machine can keep the private keyring busy past the desktop's five seconds.
    std::shared_ptr<quorix::keychain::SecretStore> secrets_ = std::make_shared<quorix::secret_service::SecretServiceStore>(
        quorix::secret_service::SecretServiceOptions{.time_limit = std::chrono::minutes(1)});
    // Shares the store with service_, so the items a test writes are those the service reads, and
    // the other way round.
    quorix::keychain::Keychain keychain_{secrets_};
    std::shared_ptr<AuthorizationService> service_ = make_service(secrets_);
    // Several workers let lookups run at the same time. Declared last, it is destroyed before the
    // service and the fake that its tasks use.
    quorix::async::Runtime runtime_{{.workers = 4, .blocking_threads = 2}};
};

// A store that notes the account of every read, on top of the in-memory one.
class ReadLog final : public quorix::keychain::SecretStore {
public:
    // The account is noted before the read, so a read that fails is logged too. The lock covers
    // both steps, which keeps the log in the order of the reads.
    quorix::Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        accounts.emplace_back(account);
        return inner.read(service, account);
    }
    // Writes and removals are not logged, but they take the same lock, so none of them runs in the
    // middle of a read.
    quorix::Status store(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        return inner.store(service, account, secret);
    }
    quorix::Status remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        return inner.remove(service, account);
    }
    // Returns a copy made under the lock, so a test can look at it while the service goes on
    // reading.
    std::vector<std::string> read_accounts() {
        std::lock_guard lock(mutex_);
        return accounts;
    }

    // Public so that a test can put items in or look at them without adding to the log. Such
    // access bypasses mutex_, so it belongs before or after the service's work, not during it.
    quorix::testing::MemorySecretStore inner;

private:
    std::mutex mutex_;
    std::vector<std::string> accounts;
};

