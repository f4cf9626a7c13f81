// A saved workspace credential handed out and renewed, against the fake service and a real Secret Service
// (saved_connection_fixture.h).
//
// What is checked is what a caller and the user can see: the answer, what the fake was sent, what the secret
// store and the file hold afterwards.
#include "auth/authorization_service.h"

#include "saved_connection_fixture.h"

namespace {

using WorkspaceCredentialTest = SavedConnectionTest;

// Drives the credential call through the fixture and checks its answer, the requests the fake
// received and what the file and the secret store hold afterwards. A credential comes from the
// store while its expiry lies beyond now plus the margin. Otherwise the refresh token is sent, the
// new access token is used to ask who it belongs to, and only an answer that fits the saved
// profile replaces tokens and profile. Tests that need another secret store or origin put a new
// service in service_ before they call. The concurrent tests hold either the refresh answer or the
// renewal lock, so that callers overlap in a known order.
TEST_F(WorkspaceCredentialTest, DecidesBetweenTheStoredCredentialARenewalAndAReconnection) {
    enum Outcome { Stored, Renewed, Reconnect };
    const struct {
        const char *name;
        std::int64_t expires_in;  // seconds after the frozen clock
        // An expiry must be strictly later than now plus this margin to count as fresh: 660
        // seconds against 600 is served from the store, while 600 against 600 is renewed.
        std::chrono::milliseconds margin;
        // Without the access item there is nothing to hand out, so even an expiry a day ahead
        // leads to a renewal.
        bool access;
        // Without a refresh token the margin stops mattering and the access token is served until
        // it really expires: 300 seconds ahead is still Stored although the margin is 600, and 0
        // seconds ahead is already Reconnect.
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
    // The rows run in one fixture, so each one first replaces the profile and both items that the
    // row before it left behind.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const DesktopProfile saved = profile(row.expires_in);
        save({saved});
        store_items(row.access ? std::optional<std::string>("old_access") : std::nullopt,
                    row.refresh ? std::optional<std::string>("old_refresh") : std::nullopt);
        // Taken after the row is set up, so that a later difference can only come from the
        // credential call.
        const std::string file_before = quorix::testing::read_bytes(profiles_path());
        const std::string items_before = items();
        // The fake keeps its requests from row to row, so each row compares a difference and not
        // the total.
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
            // The fake's own refresh answer gives both tokens the same ending. Cutting the access
            // stem off the returned token and putting the refresh stem in front gives the refresh
            // token that must be stored beside it, which shows that both items come from one and
            // the same answer.
            EXPECT_EQ(items(), got->access_token + "|" + std::string(fake_account::kRefreshTokenStem) +
                                   got->access_token.substr(fake_account::kAccessTokenStem.size()));
            break;
        case Reconnect:
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().sentence, messages::kNeedsReconnection);
            break;
        }
        // A reconnection is decided without asking the service, so Reconnect expects 0 refreshes
        // just as Stored does.
        EXPECT_EQ(refreshes(fake_) - refreshes_before, row.outcome == Renewed ? 1u : 0u);
        if (row.outcome != Renewed) {
            EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
            EXPECT_EQ(items(), items_before);
        }
    }
}

// The due profile sits between two others that must come through unchanged, so a renewal that
// dropped, moved or rewrote a neighbour would show at the indexes checked below.
TEST_F(WorkspaceCredentialTest, ARenewalSendsTheRefreshTokenAndSavesBothTokensAndTheProfileInItsPlace) {
    DesktopProfile first = profile(86'400);
    first.id = "aardvark-1";
    first.workspace_label = "Aardvark";
    DesktopProfile last = first;
    last.id = "zebra-1";
    last.workspace_label = "Zebra";
    save({first, profile(-60), last});
    store_items("old_access", "old_refresh");
    const json answer = renewal();
    fake_.script("POST", kRefreshPath, Answer::envelope(answer));

    const CredentialResult got = credential(kLaunchMargin);
    ASSERT_TRUE(got.ok()) << got.error().sentence;
    EXPECT_TRUE(got->renewed);
    EXPECT_EQ(got->access_token, "qrx_renewed_access");

    const auto sent = fake_.requests();
    // Exactly two requests in this order: the refresh, then the authority check made with the
    // token the refresh returned.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path(), kRefreshPath);
    EXPECT_EQ(sent[0].body, R"({"refreshToken":"old_refresh"})");
    // The refresh token in the body is the only credential sent; the old access token must not
    // travel with it.
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].path(), kAuthorityPath);
    // The new token is the one to check here, because it is the one about to be saved under this
    // profile.
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer qrx_renewed_access");

    EXPECT_EQ(items(), "qrx_renewed_access|renewed_refresh");
    auto stored = ProfileStore::load(profiles_path());
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->profiles.size(), 3u);
    EXPECT_EQ(stored->profiles[0], first);
    EXPECT_EQ(stored->profiles[1], got->profile);
    EXPECT_EQ(stored->profiles[2], last);
    // The id stays the same through a renewal, so the secret items stay under the account they
    // were stored under.
    EXPECT_EQ(got->profile.id, fake_profile_id());
    // Both expiries must equal the text in the refresh answer; the saved profile was already a
    // minute past its own.
    EXPECT_EQ(got->profile.expires_at, answer["expiresAt"]);
    EXPECT_EQ(got->profile.refresh_expires_at, answer["refreshExpiresAt"]);

    // Renewed and fresh again: the next call is answered from the store.
    const CredentialResult again = credential(kLaunchMargin);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->renewed);
    EXPECT_EQ(again->access_token, "qrx_renewed_access");
    // Still the two requests of the first call: a fresh credential needs no authority check
    // either.
    EXPECT_EQ(fake_.requests().size(), 2u);
}

// Profile and items are set up once, before the loop. That works only because no row may write
// anything, so a row that did would also upset the rows after it.
TEST_F(WorkspaceCredentialTest, ARefusedOrUnusableRenewalWritesNothing) {
    const struct {
        const char *name;
        Answer refresh;
        // Set only for the row that names another user. There both answers agree on the same other
        // user, so the refusal has to come from comparing them with the saved profile.
        std::optional<json> authority;
        std::string sentence;
        // Only the 401 counts as a refused refresh token; an answer that arrives but can't be used
        // stays Other.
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
        // The status is looked at only for this kind, since the other rows were answered with an
        // envelope and carry no refusal status.
        if (row.kind == CredentialFailureKind::RefreshRefused) {
            EXPECT_EQ(got.error().refused_status, 401);
        }
        EXPECT_EQ(items(), "old_access|old_refresh");
        // Tokens saved under the identity in the answer would turn up at one of these two ids; a
        // dash for each item means neither exists.
        EXPECT_EQ(items(other_user_id()), "-|-");
        EXPECT_EQ(items(renamed_id()), "-|-");
        EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
    }
}

TEST_F(WorkspaceCredentialTest, AnUnreachableServiceGivesTheRenewalSentenceAndWritesNothing) {
    std::string closed_origin;
    {
        // Lives only to the end of this block, which leaves an origin where nothing answers any
        // more.
        FakeWorkspace gone(fake_.test_authority());
        closed_origin = gone.origin();
    }
    ScopedEnv elsewhere{"QUORIX_API_BASE", closed_origin};
    // Made after the variable is set, and the profile below is saved with the same origin. The
    // call therefore gets past the origin check and fails at the connection, which the kind Other
    // confirms.
    service_ = make_service(secrets_);
    save({profile(-60, closed_origin)});
    store_items("old_access", "old_refresh");
    const std::string file_before = quorix::testing::read_bytes(profiles_path());

    const CredentialResult got = credential(kLaunchMargin);
    ASSERT_FALSE(got.ok());
    // The rest of the sentence is the cause of the connection failure, which can differ between
    // systems, so only the fixed beginning is compared.
    EXPECT_THAT(got.error().sentence, StartsWith(messages::could_not_renew("")));
    EXPECT_EQ(got.error().kind, CredentialFailureKind::Other);
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
}

// The origin matters only once a renewal is due: a fresh credential of the other origin is still
// handed out, and the same profile is refused when it has expired.
TEST_F(WorkspaceCredentialTest, AProfileSavedAgainstAnotherOriginIsNeverRenewedThere) {
    FakeWorkspace other(fake_.test_authority());
    save({profile(86'400, other.origin())});
    store_items("old_access", "old_refresh");

    const CredentialResult fresh = credential(kLaunchMargin);
    ASSERT_TRUE(fresh.ok()) << fresh.error().sentence;
    EXPECT_FALSE(fresh->renewed);

    // Replaces the fresh profile with one that ran out 60 seconds ago; the items stay as they are.
    save({profile(-60, other.origin())});
    const std::string file_before = quorix::testing::read_bytes(profiles_path());
    const CredentialResult due = credential(kLaunchMargin);
    ASSERT_FALSE(due.ok());
    EXPECT_EQ(due.error().sentence, messages::kApiBaseMismatch);
    EXPECT_EQ(due.error().kind, CredentialFailureKind::OriginMismatch);
    // Neither side may hear of it: the refresh token goes neither to the configured service nor to
    // the origin named in the profile.
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(items(), "old_access|old_refresh");
    EXPECT_EQ(quorix::testing::read_bytes(profiles_path()), file_before);
}

TEST_F(WorkspaceCredentialTest, TwoCallersForOneDueProfileMakeOneRefresh) {
    save({profile(-60)});
    store_items("old_access", "old_refresh");
    // Keeps the refresh answer back, so the first caller stays in the middle of its renewal until
    // the gate opens.
    auto gate = hold_next_refresh();

    auto first = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
    // Once the request has arrived, the first caller is known to be inside the renewal before the
    // second one starts.
    ASSERT_TRUE(fake_.wait_for_requests(1, 60s));
    auto second = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
    // The gate opens only after the second caller is queued. Opened earlier, the first could
    // finish before the second began, and the two would not overlap at all.
    ASSERT_TRUE(quorix::testing::wait_until([&] { return service_->renewal_lock().waiting() == 1; }));
    gate->open();

    const CredentialResult a = first.get();
    const CredentialResult b = second.get();
    ASSERT_TRUE(a.ok()) << a.error().sentence;
    ASSERT_TRUE(b.ok()) << b.error().sentence;
    EXPECT_TRUE(a->renewed);
    // The second caller looks at the store again after its wait, finds the token the first one
    // saved and answers from it. Had it kept what it knew before waiting, it would have sent a
    // refresh token that was already used.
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
        auto gate = hold_next_refresh();
        // The fake still holds the requests of the first round, so the second round waits for one
        // more than this count.
        const std::size_t before = fake_.requests().size();

        auto renewing = std::async(std::launch::async, [&] { return credential(kLaunchMargin); });
        ASSERT_TRUE(fake_.wait_for_requests(before + 1, 60s));
        // The edit has to complete while the refresh is still held back, so a renewal must not
        // keep the profile file locked during its request.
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
        // A profile removed during the request must not come back. The edit cleared only the
        // profile list, yet both items have to be gone as well, so that no tokens remain for a
        // profile that no longer exists.
        if (remove_renewed) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().sentence, messages::kUnknownProfile);
            EXPECT_TRUE(stored->profiles.empty());
            EXPECT_EQ(items(), "-|-");
        } else {
            ASSERT_TRUE(got.ok()) << got.error().sentence;
            ASSERT_EQ(stored->profiles.size(), 2u);
            // The added profile survives only if the renewal changes the file as it is now;
            // writing back a list loaded before the request would lose it.
            EXPECT_EQ(stored->profiles[0], added);
            EXPECT_EQ(stored->profiles[1], got->profile);
        }
    }
}

TEST_F(WorkspaceCredentialTest, AnUnusableExpiryOrMarginIsRefusedBeforeAnyRequest) {
    auto memory = std::make_shared<quorix::testing::MemorySecretStore>();
    service_ = make_service(memory);
    // A usable access token is present, so the refusals below come from the expiry or the margin
    // and not from a missing item.
    ASSERT_TRUE(quorix::keychain::Keychain(memory).set_token(fake_profile_id(), "old_access").ok());
    DesktopProfile unreadable = profile(0);
    // Has a blank between date and time and no offset, so it doesn't name one definite moment to
    // compare with the clock.
    unreadable.expires_at = "2030-01-01 00:00:00";
    const struct {
        const char *name;
        DesktopProfile saved;
        // Checked at both ends: below zero, and so large that now plus the margin leaves the range
        // of dates. A sum that wrapped round could make an expired token look fresh.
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

// The profile is looked up before the secret store is touched, so an unknown id ends the call
// without a read.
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
        // A day ahead, so all three are answered from the store. They still queue, which shows
        // that the lock is taken before it is known whether a renewal is needed.
        DesktopProfile p = profile(86'400);
        p.id = id;
        p.workspace_label = id;
        saved.push_back(p);
        ASSERT_TRUE(memory.set_token(id, std::string("token-") + id).ok());
    }
    save(saved);

    // The test holds the lock itself, so every caller started below has to queue.
    auto held = runtime_.block_on(service_->renewal_lock().lock());
    std::vector<std::future<CredentialResult>> callers;
    // Neither the saved order nor the alphabetical one, so the order of the reads can only come
    // from the order of arrival.
    for (const char *id : {"c-1", "a-1", "b-1"}) {
        // The id is captured by value because the loop variable changes while the thread runs; the
        // string literal it points to stays valid.
        callers.push_back(std::async(std::launch::async, [this, id] { return credential(kLaunchMargin, id); }));
        const std::size_t queued = callers.size();
        // Each caller must be seen in the queue before the next one starts, since threads started
        // one after another may reach the lock in any order.
        ASSERT_TRUE(quorix::testing::wait_until([&] { return service_->renewal_lock().waiting() == queued; }));
    }
    held.release();
    for (auto &caller : callers) {
        const CredentialResult got = caller.get();
        ASSERT_TRUE(got.ok()) << got.error().sentence;
    }
    // One read for each caller, made while it held the lock, so the log shows the order in which
    // the lock was passed on.
    EXPECT_EQ(log->read_accounts(), (std::vector<std::string>{"c-1", "a-1", "b-1"}));
}

}  // namespace
