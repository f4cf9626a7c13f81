// Removing saved connections, against the fake service and a real Secret Service (saved_connection_fixture.h):
// what was signed out where and in which order, and which items and records are left.
#include "auth/connection_removal.h"

#include "saved_connection_fixture.h"

namespace {

constexpr const char *kRevokePath = "/api/v1/auth/revoke";

class ConnectionRemovalTest : public SavedConnectionTest {
protected:
    // The Secret Service is a real one that outlives a fixture object, so an item left by another
    // test would change what items() reports. Clearing first gives each test an empty start.
    ConnectionRemovalTest() { clear_items(); }

    quorix::Status remove_profile(const std::string &id) {
        return runtime_.block_on(quorix::auth::remove_profile(*service_, id));
    }
    quorix::Status remove_identity(const std::string &user) {
        return runtime_.block_on(quorix::auth::remove_identity(*service_, user));
    }

    // The bearer tokens signed out at `fake`, in order.
    static std::vector<std::string> revoked(const FakeWorkspace &fake) {
        std::vector<std::string> tokens;
        for (const auto &r : fake.requests()) {
            // The first seven characters are "Bearer ", so "Bearer old_access" is recorded as
            // "old_access". A sign-out without the header becomes an empty string, on which
            // substr(7) throws std::out_of_range, so the test fails instead of recording an empty
            // token.
            if (r.path() == kRevokePath) tokens.push_back(r.header("Authorization").value_or("").substr(7));
        }
        return tokens;
    }

    // Belongs to the same user as the fixture's profiles, so remove_identity finds both under one
    // user id. The expiry is a day ahead (86'400 seconds) and the origin is the fake's, where the
    // personal sign-out is then expected.
    quorix::profiles::DesktopIdentity identity() const {
        quorix::profiles::DesktopIdentity i;
        i.user_id = fake_account::kUserId;
        i.user_email = fake_account::kUserEmail;
        i.user_label = fake_account::kUserLabel;
        i.assistant_name = "Quill";
        i.locale = "en";
        i.expires_at = utc(now() + 86'400);
        i.api_base = fake_.origin();
        return i;
    }
    static std::string personal_id() { return quorix::profiles::personal_token_id(fake_account::kUserId); }

    // Each call writes a whole new store, so records from an earlier save in the same test are
    // gone. A failing ASSERT_TRUE leaves only this helper; the calling test goes on after it.
    void save_store(const std::vector<DesktopProfile> &profiles,
                    const std::vector<quorix::profiles::DesktopIdentity> &identities) {
        ProfileStore store;
        store.profiles = profiles;
        store.identities = identities;
        ASSERT_TRUE(store.save(profiles_path()).ok());
    }
    // Reads the file again on each call, so the checks see what the removal left on disk. A failed
    // load is recorded as a test failure and answered with an empty store, because there is no
    // value to return then.
    ProfileStore stored() const {
        auto loaded = ProfileStore::load(profiles_path());
        EXPECT_TRUE(loaded.ok());
        return loaded.ok() ? loaded.value() : ProfileStore{};
    }
};

TEST_F(ConnectionRemovalTest, RemovesOneProfileAfterSigningItOut) {
    DesktopProfile kept = profile(86'400);
    kept.id = "other-user-1";
    kept.user_id = "user-other";
    kept.workspace_label = "Zebra";
    // An expiry of -60 is a minute in the past. Both expired rows lack a refresh token, so they go
    // straight to signing out the access token, or send nothing when that is missing too. An empty
    // revoke_answer leaves the fake its own answer. The 401 row shows that a token the service no
    // longer accepts does not stop the removal.
    const struct {
        const char *name;
        std::int64_t expires_in;
        std::optional<std::string> access;
        std::optional<std::string> refresh;
        std::optional<Answer> revoke_answer;
        std::vector<std::string> revoked;
    } rows[] = {
        {"current", 86'400, "old_access", "old_refresh", {}, {"old_access"}},
        {"revoke answered 401", 86'400, "old_access", "old_refresh", Answer::json(401, "{}"), {"old_access"}},
        {"refresh item missing", 86'400, "old_access", {}, {}, {"old_access"}},
        {"expired without items", -60, {}, {}, {}, {}},
        {"expired without a refresh item", -60, "old_access", {}, {}, {"old_access"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        save_store({profile(row.expires_in), kept}, {identity()});
        store_items(row.access, row.refresh);
        ASSERT_TRUE(keychain_.set_personal_token(personal_id(), "personal").ok());
        if (row.revoke_answer) fake_.script("POST", kRevokePath, *row.revoke_answer);
        // Requests pile up over the rows, so only those from this index on belong to the current
        // removal.
        const std::size_t before = fake_.requests().size();

        const quorix::Status removed = remove_profile(fake_profile_id());
        ASSERT_TRUE(removed.ok()) << removed.error();
        const auto sent = fake_.requests();
        std::vector<std::string> tokens;
        for (std::size_t n = before; n < sent.size(); ++n) {
            // Each request has to be a sign-out, which also proves that no row sends a refresh
            // request.
            EXPECT_EQ(sent[n].path(), kRevokePath);
            tokens.push_back(sent[n].header("Authorization").value_or("").substr(7));
        }
        EXPECT_EQ(tokens, row.revoked);
        EXPECT_EQ(items(), "-|-");
        EXPECT_EQ(stored().profiles, std::vector<DesktopProfile>{kept});
        // The identity and the personal token belong to the same user as the removed profile, yet
        // removing one profile must leave both alone.
        EXPECT_EQ(stored().identities.size(), 1u);
        EXPECT_EQ(keychain_.get_personal_token(personal_id()).value(), "personal");
    }
}

TEST_F(ConnectionRemovalTest, AProfileThatCanNoLongerBeRenewedIsSignedOutWithItsStoredToken) {
    FakeWorkspace other(fake_.test_authority());
    // All three profiles are expired and have a refresh token, but none gets a new access token:
    // two refreshes are refused, and the third profile names a different service. The old access
    // token is then the one to sign out.
    const struct {
        const char *name;
        std::string api_base;
        std::optional<Answer> refresh_answer;
    } rows[] = {
        {"refresh refused with 401", fake_.origin(), Answer::json(401, "{}")},
        {"refresh refused with 403", fake_.origin(), Answer::json(403, "{}")},
        {"saved against another service", other.origin(), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        save({profile(-60, row.api_base)});
        store_items("old_access", "old_refresh");
        if (row.refresh_answer) fake_.script("POST", kRefreshPath, *row.refresh_answer);
        const std::size_t revoked_before = revoked(fake_).size() + revoked(other).size();

        const quorix::Status removed = remove_profile(fake_profile_id());
        ASSERT_TRUE(removed.ok()) << removed.error();
        // The sign-out has to reach the service named in the profile's api_base. The cast gives
        // both branches of the conditional one type.
        const FakeWorkspace &issuer = row.api_base == fake_.origin() ? static_cast<const FakeWorkspace &>(fake_) : other;
        EXPECT_EQ(revoked(issuer).back(), "old_access");
        // Counting over both services shows one sign-out per removal, so the token is not also
        // sent to the service that did not issue it.
        EXPECT_EQ(revoked(fake_).size() + revoked(other).size(), revoked_before + 1);
        EXPECT_EQ(items(), "-|-");
        EXPECT_TRUE(stored().profiles.empty());
    }
    EXPECT_EQ(refreshes(other), 0u);
}

TEST_F(ConnectionRemovalTest, AFailedRenewalOrSignOutRemovesNothing) {
    // A refresh token is stored and the renewal got no answer: the removal stops with the renewal's sentence.
    save({profile(-60)});
    store_items("old_access", "old_refresh");
    // Unlike the 401 and 403 above, a dropped connection does not tell whether the refresh token
    // still works, so the removal must not fall back to the old access token.
    fake_.script("POST", kRefreshPath, Answer{.drop_instead_of_answer = true});
    const std::string file_before = quorix::testing::read_bytes(profiles_path());
    const quorix::Status unrenewed = remove_profile(fake_profile_id());
    ASSERT_FALSE(unrenewed.ok());
    // With an empty cause the message is just the fixed sentence, so the check does not depend on
    // how the lost connection is worded.
    EXPECT_THAT(unrenewed.error(), StartsWith(messages::could_not_renew("")));
    EXPECT_TRUE(revoked(fake_).empty());
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);

    // A user's second sign-out fails: the first stays signed out, nothing local changes.
    DesktopProfile second = profile(86'400);
    second.id = "second-1";
    second.workspace_label = "Second";
    // The items of the first half are still stored, because that removal changed nothing, so the
    // first profile's pair is not stored again.
    save_store({profile(86'400), second}, {identity()});
    ASSERT_TRUE(keychain_.set_token("second-1", "second_access").ok());
    ASSERT_TRUE(keychain_.set_personal_token(personal_id(), "personal").ok());
    // Scripted answers are used up in order: 204 goes to old_access and 500 to second_access.
    fake_.script("POST", kRevokePath, Answer::empty(204));
    fake_.script("POST", kRevokePath, Answer::empty(500));
    const std::string store_before = quorix::testing::read_bytes(profiles_path());
    const quorix::Status refused = remove_identity(std::string(fake_account::kUserId));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), messages::sign_out_status(500));
    // The personal token is not in the list, since the removal stops at the failed sign-out before
    // reaching it.
    EXPECT_EQ(revoked(fake_), (std::vector<std::string>{"old_access", "second_access"}));
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(items("second-1"), "second_access|-");
    EXPECT_EQ(keychain_.get_personal_token(personal_id()).value(), "personal");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), store_before);
}

TEST_F(ConnectionRemovalTest, RemovesAUserWithEveryConnectionSignedOutInStoreOrder) {
    DesktopProfile second = profile(86'400);
    second.id = "second-1";
    second.workspace_label = "Second";
    DesktopProfile third = second;
    third.id = "third-1";
    third.workspace_label = "Third";
    DesktopProfile stranger = second;
    stranger.id = "stranger-1";
    stranger.user_id = "user-other";
    stranger.workspace_label = "Stranger";
    // The stranger stands between two of the user's profiles, so the test shows that a foreign
    // profile is skipped without ending the walk.
    save_store({profile(86'400), second, stranger, third}, {identity()});
    store_items("old_access", "old_refresh");
    ASSERT_TRUE(keychain_.set_token("second-1", "second_access").ok());
    ASSERT_TRUE(keychain_.set_token("third-1", "third_access").ok());
    ASSERT_TRUE(keychain_.set_personal_token(personal_id(), "personal").ok());

    const quorix::Status removed = remove_identity(std::string(fake_account::kUserId));
    ASSERT_TRUE(removed.ok()) << removed.error();
    // The personal token comes after the workspace tokens, and the stranger's profile causes no
    // request.
    EXPECT_EQ(revoked(fake_), (std::vector<std::string>{"old_access", "second_access", "third_access", "personal"}));
    for (const char *id : {"second-1", "third-1"}) EXPECT_EQ(items(id), "-|-");
    EXPECT_EQ(items(), "-|-");
    EXPECT_EQ(keychain_.get_personal_token(personal_id()).value(), std::nullopt);
    EXPECT_EQ(stored().profiles, std::vector<DesktopProfile>{stranger});
    EXPECT_TRUE(stored().identities.empty());
}

TEST_F(ConnectionRemovalTest, RemovesAUserWithOnlyProfilesOrOnlyAPersonalConnection) {
    // There is no identity record here; a profile with this user_id is enough for the user to be
    // found.
    save_store({profile(86'400)}, {});
    store_items("old_access", {});
    ASSERT_TRUE(remove_identity(std::string(fake_account::kUserId)).ok());
    EXPECT_EQ(items(), "-|-");
    EXPECT_TRUE(stored().profiles.empty());

    save_store({}, {identity()});
    ASSERT_TRUE(keychain_.set_personal_token(personal_id(), "personal").ok());
    ASSERT_TRUE(remove_identity(std::string(fake_account::kUserId)).ok());
    // The fake's log covers both halves: old_access comes from the first removal, personal from
    // the second.
    EXPECT_EQ(revoked(fake_), (std::vector<std::string>{"old_access", "personal"}));
    EXPECT_EQ(keychain_.get_personal_token(personal_id()).value(), std::nullopt);
    EXPECT_TRUE(stored().identities.empty());
}

TEST_F(ConnectionRemovalTest, UnknownRecordsAreRefusedAndNothingChanges) {
    save_store({profile(86'400)}, {identity()});
    const std::string before = quorix::testing::read_bytes(profiles_path());
    const quorix::Status profile_missing = remove_profile("missing-1");
    ASSERT_FALSE(profile_missing.ok());
    EXPECT_EQ(profile_missing.error(), messages::kUnknownProfile);
    const quorix::Status user_missing = remove_identity("user-missing");
    ASSERT_FALSE(user_missing.ok());
    EXPECT_EQ(user_missing.error(), messages::kUnknownIdentity);
    // Both refusals are decided from the store alone, before anything is sent.
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), before);
}

}  // namespace
