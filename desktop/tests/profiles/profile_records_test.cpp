// The records' own rules: derived ids, credential expiry, and the order that insert-or-replace keeps.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/messages.h"
#include "profiles/profiles.h"

using namespace quorix::profiles;

namespace {

TEST(ProfileIds, FoldTheSlugAndHashTheUserId) {
    struct Case {
        const char *slug;
        const char *prefix;
    };
    // ASCII letters become small, digits stay, each run of other bytes becomes one hyphen, and
    // hyphens at the ends go: "--A__b--" gives "a-b". In "Café Zürich" the two bytes of é and the
    // space together make a single hyphen. A slug with nothing left falls back to "workspace".
    const Case cases[] = {
        {"Acme Travel", "acme-travel"},
        {"My_Team.24", "my-team-24"},
        {"--A__b--", "a-b"},
        {"", "workspace"},
        {"___", "workspace"},
        {"\xc3\xa9\xc3\xa0", "workspace"},                    // only non-ASCII letters
        {"Caf\xc3\xa9 Z\xc3\xbcrich", "caf-z-rich"},          // accented letters become hyphens
        {"ZETA9", "zeta9"},
    };
    // The suffix is the first 8 hex digits of the SHA-256 of the user id, so two users of one
    // workspace get different profile ids.
    for (const auto &c : cases) EXPECT_EQ(profile_id(c.slug, "abc"), std::string(c.prefix) + "-ba7816bf") << c.slug;
    EXPECT_EQ(profile_id("Acme Travel", "abc"), "acme-travel-ba7816bf");
    EXPECT_EQ(profile_id("x", ""), "x-e3b0c442");
    EXPECT_EQ(personal_token_id("abc"), "personal-ba7816bf8f01cfea414140de");
    // Nine characters of "personal-" and 24 hex digits of the same hash make 33.
    EXPECT_EQ(personal_token_id("abc").size(), 33u);
    EXPECT_EQ(personal_token_id("\xc3\xa9"), "personal-4a99557e4033c3539de2eb65");
}

Instant at(const char *text) {
    auto instant = parse_rfc3339(text);
    EXPECT_TRUE(instant) << text;
    // The failed expectation does not stop the test, so a default instant stands in for text that
    // does not parse.
    return instant.value_or(Instant{});
}

TEST(Rfc3339, ReadsTheInstantToTheNanosecond) {
    struct Case {
        const char *text;
        std::int64_t seconds;  // since the epoch
        std::int32_t nanoseconds;
    };
    constexpr std::int64_t k2030 = 1893456000;
    // Offsets are taken off the local time: 02:00 at +02:00 is midnight UTC, and 19:30 at -04:30
    // is midnight of the next day. Second 60 counts as the first second of the next minute. Before
    // 1970 the seconds round down and the nanoseconds count forward, so one nanosecond before the
    // epoch is -1 and 999999999.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1970-01-01t00:00:00z", 0, 0},
        {"2030-01-01T00:00:00Z", k2030, 0},
        {"2030-01-01T02:00:00+02:00", k2030, 0},
        {"2029-12-31T19:30:00-04:30", k2030, 0},
        {"2030-01-01T00:00:00.5Z", k2030, 500000000},
        {"2030-01-01T00:00:00.000000001Z", k2030, 1},
        {"2030-01-01T00:00:00.0000000019Z", k2030, 1},  // digits past the ninth are dropped
        {"2029-12-31T23:59:60Z", k2030, 0},             // a leap second
        {"2024-02-29T00:00:00Z", 1709164800, 0},
        {"1969-12-31T23:59:59.999999999Z", -1, 999999999},
        {"0000-01-01T00:00:00Z", -62167219200, 0},
        {"9999-12-31T23:59:59.999999999+00:00", 253402300799, 999999999},  // beyond 64-bit nanoseconds
    };
    for (const auto &c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->seconds.time_since_epoch().count(), c.seconds) << c.text;
        EXPECT_EQ(parsed->nanoseconds, c.nanoseconds) << c.text;
    }
}

TEST(Rfc3339, RefusesWhatIsNotAnRfc3339DateTime) {
    // Most of these are one step away from an accepted form: fields have fixed widths, an offset
    // needs its colon and minutes, and a fraction needs a point and at least one digit. Ranges are
    // checked against the calendar, so 29 February is refused in 2023 though accepted in 2024, and
    // second 61 is refused though 60 is not.
    const char *cases[] = {
        "", "2030-01-01T00:00:00", "2030-01-01", "2030-01-01 00:00:00Z", "2030-1-01T00:00:00Z",
        "30-01-01T00:00:00Z", "2030-01-01T00:00Z", "2030-01-01T00:00:00.Z", "2030-01-01T00:00:00+0200",
        "2030-01-01T00:00:00+02", "2030-01-01T00:00:00+24:00", "2030-01-01T00:00:00+02:60", "2030-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z", "2030-13-01T00:00:00Z", "2030-00-01T00:00:00Z", "2030-01-01T24:00:00Z",
        "2030-01-01T00:60:00Z", "2030-01-01T00:00:61Z", "2030-01-01T00:00:00Zx", " 2030-01-01T00:00:00Z",
        "+2030-01-01T00:00:00Z", "2030-01-01T00:00:00,5Z",
    };
    for (const char *text : cases) EXPECT_FALSE(parse_rfc3339(text)) << text;
}

TEST(CredentialExpiry, IsCurrentOnlyStrictlyBeforeTheExpiry) {
    DesktopProfile profile;
    DesktopIdentity identity;
    struct Case {
        const char *expires_at;
        const char *now;
        bool current;
    };
    // Instants are compared, not text: 02:00 at +02:00 equals midnight UTC although it sorts later
    // as a string. A single nanosecond is enough to change the answer.
    const Case cases[] = {
        {"2030-01-01T00:00:00.000000001Z", "2030-01-01T00:00:00.000000001Z", false},  // equal is not current
        {"2030-01-01T00:00:00.000000001Z", "2030-01-01T00:00:00Z", true},
        {"2030-01-01T00:00:00Z", "2030-01-01T00:00:00.000000001Z", false},
        {"2030-01-01T02:00:00+02:00", "2030-01-01T00:00:00Z", false},              // the same instant
        {"2030-01-01T02:00:00+02:00", "2029-12-31T23:59:59.999999999Z", true},
        {"2029-12-31T20:00:00-04:00", "2030-01-01T00:00:00.000000001+00:00", false},
        {"2999-01-01T00:00:00Z", "2030-01-01T00:00:00Z", true},
        {"1601-01-01T00:00:00Z", "2030-01-01T00:00:00Z", false},
    };
    for (const auto &c : cases) {
        // Both record types get the same expiry, so that their two checks can't drift apart.
        profile.expires_at = identity.expires_at = c.expires_at;
        auto profile_current = profile.credential_is_current(at(c.now));
        auto identity_current = identity.credential_is_current(at(c.now));
        ASSERT_TRUE(profile_current.ok() && identity_current.ok()) << c.expires_at;
        EXPECT_EQ(*profile_current, c.current) << c.expires_at << " at " << c.now;
        EXPECT_EQ(*identity_current, c.current) << c.expires_at << " at " << c.now;
    }

    // Without an offset the text names no instant, so the check returns an error instead of "not
    // current", and each record type has its own message.
    profile.expires_at = identity.expires_at = "2030-01-01T00:00:00";
    EXPECT_EQ(profile.credential_is_current().error(), messages::kProfileExpiryInvalid);
    EXPECT_EQ(identity.credential_is_current().error(), messages::kIdentityExpiryInvalid);

    profile.expires_at = "2999-01-01T00:00:00Z";  // against the real clock
    EXPECT_TRUE(*profile.credential_is_current());
}

std::vector<std::string> ids(const ProfileStore &store) {
    std::vector<std::string> out;
    for (const auto &p : store.profiles) out.push_back(p.id);
    return out;
}

DesktopProfile labelled(const char *id, const char *label) {
    DesktopProfile p;
    p.id = id;
    p.workspace_label = label;
    return p;
}

TEST(Upsert, ReplacesByIdAndSortsByLabelBytesKeepingEqualLabelsInArrivalOrder) {
    ProfileStore store;
    store.upsert(labelled("alpha", "alpha"));
    store.upsert(labelled("team-a", "Team A"));
    store.upsert(labelled("emile", "\xc3\x89mile"));
    store.upsert(labelled("team", "Team"));
    store.upsert(labelled("zeta", "Zeta"));
    store.upsert(labelled("twin-1", "Twin"));
    store.upsert(labelled("twin-2", "Twin"));
    // Bytes, not collation: capitals before small letters, "É" (0xC3 0x89) after both, a prefix first.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"team", "team-a", "twin-1", "twin-2", "zeta", "alpha", "emile"}));

    // A replacement takes the old entry out and puts the new one behind its equals, so twin-1
    // moves after twin-2 although nothing in it changed.
    store.upsert(labelled("twin-1", "Twin"));  // replaced: now the newest of its label
    store.upsert(labelled("alpha", "Aardvark"));  // label changed: moves
    EXPECT_EQ(ids(store), (std::vector<std::string>{"alpha", "team", "team-a", "twin-2", "twin-1", "zeta", "emile"}));
    // Nine upserts with seven different ids: the two repeated ones replaced their entry and added
    // none.
    EXPECT_EQ(store.profiles.size(), 7u);
}

TEST(Upsert, IdentitiesAreKeyedByUserIdAndSortedByEmail) {
    ProfileStore store;
    auto identity = [](const char *user_id, const char *email) {
        DesktopIdentity i;
        i.user_id = user_id;
        i.user_email = email;
        return i;
    };
    store.upsert_identity(identity("u1", "b@example.com"));
    store.upsert_identity(identity("u2", "a@example.com"));
    // The same user with a new address replaces the first entry, so two identities remain, with a@
    // before c@.
    store.upsert_identity(identity("u1", "c@example.com"));
    ASSERT_EQ(store.identities.size(), 2u);
    EXPECT_EQ(store.identities[0].user_id, "u2");
    EXPECT_EQ(store.identities[1].user_email, "c@example.com");
}

}  // namespace
