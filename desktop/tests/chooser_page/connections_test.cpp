// The chooser's connections module as shipped, run in the page's own WebKit (its Intl collation included),
// as tables of cases.
#include "chooser_records.h"
#include "temp_dir.h"

#include <filesystem>

namespace quorix::pages::testing {
namespace {

// Calls the module's exported functions inside the opened page and compares the JSON they return
// with expected values. SetUp gives each test a reset harness, an empty desktop state and a fresh
// index.html; with_module then imports the module, runs a script body and hands back its result.
// Case data enters the scripts as JSON literals made by js, and expectations stay on the C++ side.
// The harness is shared by the whole process, so a test must not count on what an earlier one left
// in it.
class ConnectionsModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the state answer is scripted after the reset and before the page
        // opens, so a request made while the page loads finds it.
        harness().reset();
        harness().native().answer("desktop_get_state", snapshot(json::array(), json::array()));
        ASSERT_TRUE(harness().open("index.html"));
    }

    // Runs `body` with the module bound to `c`.
    json with_module(const std::string &body) {
        // The body runs after the import in the same script, so it needs its own `return` and must
        // not declare another `c`. A failed script is recorded as a failure and yields null.
        // EXPECT is used because ASSERT cannot leave a function that returns a value.
        auto value = harness().run("const c = await import('/connections.js');\n" + body);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }
};

TEST_F(ConnectionsModule, PackTableAndCountsAreTheRuntimes) {
    const json table = json::parse(quorix::testing::read_bytes(std::filesystem::path(QUORIX_SOURCE_DIR) / "desktop" /
                                                               "data" / "desktop_packs.json"));
    json rows = json::array();
    // Only scope and permission are compared, in file order. Other keys of the data file may
    // change without touching the module, but a row added or moved there must be added or moved in
    // the module too.
    for (const auto &row : table) rows.push_back({{"scope", row["scope"]}, {"permission", row["permission"]}});
    EXPECT_EQ(with_module("return c.DESKTOP_PACKS;"), rows);
    // Object.isFrozen looks at one level only, so the list and its rows are checked separately.
    EXPECT_EQ(with_module("return Object.isFrozen(c.DESKTOP_PACKS) && c.DESKTOP_PACKS.every(Object.isFrozen);"), true);

    const json cases = json::parse(
        quorix::testing::read_bytes(std::filesystem::path(QUORIX_TEST_DATA_DIR) / "runtime" / "pack-counts.json"));
    // The whole table goes through one script run. The arrow parameter is `c_` because `c` is
    // already the module.
    const json counted = with_module("return " + js(cases) +
                                     ".map((c_) => [c.desktopPackCount(c_.profile), c.supportsDesktop(c_.profile)]);");
    // The loop below indexes both lists with the same i, so a shorter answer, or the null of a
    // failed script, has to stop the test here.
    ASSERT_EQ(counted.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int packs = cases[i]["packs"];
        // Support follows from the count: 2 packs expect [2, true] and 0 packs expect [0, false].
        EXPECT_EQ(counted[i], json::array({packs, packs > 0})) << cases[i]["name"];
    }
}

TEST_F(ConnectionsModule, RecorderFilingAndAccessSummary) {
    struct Case {
        const char *name;
        json profile;
        bool filing;
        const char *summary;
    };
    // The summary is the role with its first letter in upper case, a middle dot and the pack
    // count, where only 1 takes the singular. Upper-casing may lengthen the text, as the sharp s
    // becomes "SS". The filing scope adds no pack. In the last case scopes is a string equal to
    // the filing scope: a plain substring search would accept it, so the function has to insist on
    // a list.
    const Case cases[] = {
        {"filing scope", {{"scopes", {"meetings:write"}}, {"role", "admin"}}, true, "Admin \u00b7 0 packs"},
        {"no role is Member, one pack", {{"scopes", {"voice:read"}}, {"permissionAllowAll", true}}, false,
         "Member \u00b7 1 pack"},
        {"empty role is Member", {{"scopes", {"tasks:read", "voice:read"}}, {"permissionAllowAll", true}, {"role", ""}},
         false, "Member \u00b7 2 packs"},
        {"first letter only", {{"scopes", json::array()}, {"role", "workspace owner"}}, false,
         "Workspace owner \u00b7 0 packs"},
        {"sharp s as the runtime writes it", {{"scopes", {"tasks:read"}}, {"permissionAllowAll", true},
                                              {"role", "\u00dfberin"}},
         false, "SSberin \u00b7 1 pack"},
        {"scopes not a list", {{"scopes", "meetings:write"}, {"role", "member"}}, false, "Member \u00b7 0 packs"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(with_module("const p = " + js(c.profile) + "; return [c.supportsRecorderFiling(p), c.accessSummary(p)];"),
                  json::array({c.filing, c.summary}))
            << c.name;
    }
}

TEST_F(ConnectionsModule, CredentialIsCurrentReadsTheNativeGrammar) {
    // now = 2030-01-01T00:00:00.000Z
    struct Case {
        const char *name;
        json expires_at;
        bool current;
    };
    // Expiry must be strictly later than now. 01:00:00+02:00 is 23:00 UTC of the day before, hence
    // expired, while 23:00:01-01:00 is one second past midnight. Nine fraction digits count, which
    // is finer than the milliseconds of a JavaScript Date. The number 1900000000000 would lie in
    // March 2030 if read as milliseconds, so it is refused for its type and not for its value.
    const Case cases[] = {
        {"a second later", "2030-01-01T00:00:01Z", true},
        {"the same instant is not after", "2030-01-01T00:00:00Z", false},
        {"an offset", "2030-01-01T01:00:00+02:00", false},
        {"a negative offset", "2029-12-31T23:00:01-01:00", true},
        {"lower-case t and z", "2030-01-01t00:00:01z", true},
        {"no offset", "2030-01-01T00:00:01", false},
        {"second 60 is the next minute", "2029-12-31T23:59:60Z", false},
        {"second 60 and a fraction", "2029-12-31T23:59:60.5Z", true},
        {"one nanosecond after", "2030-01-01T00:00:00.000000001Z", true},
        {"a tenth fraction digit is dropped", "2030-01-01T00:00:00.0000000009Z", false},
        {"an empty fraction", "2030-01-01T00:00:01.Z", false},
        {"a space for the T", "2030-01-01 00:00:01Z", false},
        {"no such day", "2030-02-29T00:00:00Z", false},
        {"offset hour 24", "2030-01-01T00:00:01+24:00", false},
        {"year 9999", "9999-12-31T23:59:59Z", true},
        {"year 0050 is not 1950", "0050-01-01T00:00:00Z", false},
        {"garbage", "soon", false},
        {"a number", 1900000000000, false},
        {"missing", nullptr, false},
    };
    for (const Case &c : cases) {
        // A null case becomes a record without the key, which is how "missing" is tested.
        const json record = c.expires_at.is_null() ? json::object() : json{{"expiresAt", c.expires_at}};
        // The clock argument may be a number of milliseconds or a Date; both forms must give the
        // same answer.
        EXPECT_EQ(with_module("const now = Date.UTC(2030, 0, 1); const r = " + js(record) +
                              "; return [c.credentialIsCurrent(r, now), c.credentialIsCurrent(r, new Date(now))];"),
                  json::array({c.current, c.current}))
            << c.name;
    }
}

TEST_F(ConnectionsModule, CredentialIsCurrentDefaultsToThePageClock) {
    // SetUp has already opened the page under the earlier clock, so the page is opened again once
    // the start is set. The two expiries lie one second either side of it.
    harness().set_clock_start(std::chrono::sys_days{std::chrono::year{2030} / 1 / 1});
    ASSERT_TRUE(harness().open("index.html"));
    EXPECT_EQ(with_module("return [c.credentialIsCurrent({expiresAt: '2030-01-01T00:00:01Z'}),"
                          " c.credentialIsCurrent({expiresAt: '2029-12-31T23:59:59Z'})];"),
              json::array({true, false}));
}

TEST_F(ConnectionsModule, GroupingUnderLocaleCollationFillsInTheEmail) {
    const json identities = json::array({
        {{"userId", "u2"}, {"userEmail", " "}, {"userLabel", "Zed"}, {"assistantName", "Ava"}, {"enabled", true}},
    });
    // The blank address of u2 is filled from p1, with its spaces trimmed. u1 has two addresses and
    // keeps the first, from p2, while both profiles count as workspaces. u3 and u4 have no usable
    // address, so their label becomes the account label and the email stays empty.
    const json profiles = json::array({
        {{"id", "p1"}, {"userId", "u2"}, {"userEmail", " zed@x.io "}, {"userLabel", "Zed"}},
        {{"id", "p2"}, {"userId", "u1"}, {"userEmail", "\u00e9mile@x.io"}, {"userLabel", "\u00c9mile"}},
        {{"id", "p3"}, {"userId", "u3"}, {"userLabel", "bob"}},
        {{"id", "p4"}, {"userId", "u1"}, {"userEmail", "other@x.io"}, {"userLabel", "\u00c9mile"}},
        {{"id", "p5"}, {"userId", "u4"}, {"userEmail", "  "}, {"userLabel", "Fay"}},
    });
    const json grouped = with_module("return c.connectedIdentities(" + js(profiles) + ", " + js(identities) +
                                     ").map((e) => [e.userId, e.accountLabel, e.userEmail, e.workspaceCount, "
                                     "e.personalConnected, e.assistantName ?? null]);");
    // Byte order would put "émile" after "zed"; collation puts it with the e's.
    EXPECT_EQ(grouped, json::parse(R"([
        ["u3", "bob", "", 1, false, null],
        ["u1", "émile@x.io", "émile@x.io", 2, false, null],
        ["u4", "Fay", "", 1, false, null],
        ["u2", "zed@x.io", "zed@x.io", 1, true, "Ava"]])"));
    // A null user id means no filter and returns the 5 profiles; 'u1' keeps p2 and p4 in their
    // given order.
    EXPECT_EQ(with_module("return [c.filterProfilesForIdentity(" + js(profiles) + ", null).length, c.filterProfilesForIdentity(" +
                          js(profiles) + ", 'u1').map((p) => p.id)];"),
              json::parse(R"([5, ["p2", "p4"]])"));
}

TEST_F(ConnectionsModule, SummaryForms) {
    struct Case {
        const char *name;
        json profiles;
        json identities;
        const char *title;
        const char *detail;
    };
    // The two Ada records share user id u1 and therefore merge into one identity, while Bo is
    // always a second one. The cases below rely on this for their counts.
    const json ada_personal = {{"userId", "u1"}, {"userEmail", "ada@x.io"}, {"userLabel", "Ada"}};
    const json ada_profile = {{"id", "p1"}, {"userId", "u1"}, {"userEmail", "ada@x.io"}, {"userLabel", "Ada"}};
    const json bo_profile = {{"id", "p2"}, {"userId", "u2"}, {"userEmail", "bo@x.io"}, {"userLabel", "Bo"}};
    // One identity is named in the title, several are only counted. Workspaces are counted per
    // profile, so the same profile given twice makes 2. Kim has no address, so the label already
    // serves as the account label and is left out of the detail.
    const Case cases[] = {
        {"nobody", json::array(), json::array(), "No Quorix account connected",
         "Connect your account for Zuli, or add a business workspace."},
        {"one personal account, two workspaces", json::array({ada_profile, ada_profile}), json::array({ada_personal}),
         "Connected as ada@x.io", "Ada \u00b7 Personal assistant connected \u00b7 2 workspaces"},
        {"one workspace account, label equal to the account label",
         json::array({{{"id", "p"}, {"userId", "u"}, {"userEmail", ""}, {"userLabel", "Kim"}}}), json::array(),
         "Connected as Kim", "Workspace access only \u00b7 1 workspace"},
        {"personal only", json::array(), json::array({ada_personal}), "Connected as ada@x.io",
         "Ada \u00b7 Personal assistant connected \u00b7 0 workspaces"},
        {"several, one workspace", json::array({bo_profile}), json::array({ada_personal}),
         "2 Quorix identities connected", "1 workspace on this Mac"},
        {"several, three workspaces", json::array({ada_profile, bo_profile, bo_profile}), json::array(),
         "2 Quorix identities connected", "3 workspaces on this Mac"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(with_module("const s = c.identitySummary(" + js(c.profiles) + ", " + js(c.identities) +
                              "); return [s.title, s.detail];"),
                  json::array({c.title, c.detail}))
            << c.name;
    }
}

TEST_F(ConnectionsModule, PromptsInSingularAndPlural) {
    EXPECT_EQ(with_module("return c.removalPrompt({workspaceLabel: 'Acme Travel'});"),
              "Remove Acme Travel from this Mac? Its Quorix membership and saved conversations will not be deleted.");
    struct Case {
        json identity;
        const char *prompt;
    };
    // Zero workspaces take the plural and are still mentioned, and the personal assistant part
    // appears only when personalConnected is true. The prompts are compared whole, and adjacent
    // literals join without a space, so the blank at the end of each piece counts.
    const Case cases[] = {
        {{{"accountLabel", "ada@x.io"}, {"personalConnected", true}, {"workspaceCount", 1}},
         "Sign out ada@x.io from this Mac? This removes the personal assistant connection and 1 workspace connection "
         "and their local credentials. Cloud memories, Quorix memberships, and saved conversations will not be "
         "deleted."},
        {{{"accountLabel", "bo@x.io"}, {"personalConnected", false}, {"workspaceCount", 2}},
         "Sign out bo@x.io from this Mac? This removes 2 workspace connections and their local credentials. Cloud "
         "memories, Quorix memberships, and saved conversations will not be deleted."},
        {{{"accountLabel", "cy@x.io"}, {"personalConnected", true}, {"workspaceCount", 0}},
         "Sign out cy@x.io from this Mac? This removes the personal assistant connection and 0 workspace connections "
         "and their local credentials. Cloud memories, Quorix memberships, and saved conversations will not be "
         "deleted."},
    };
    for (const Case &c : cases) EXPECT_EQ(with_module("return c.signOutPrompt(" + js(c.identity) + ");"), c.prompt);
}

}  // namespace
}  // namespace quorix::pages::testing
