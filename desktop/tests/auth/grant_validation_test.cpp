// The two validators of a granted credential as pure functions: one table per validator with a refused row
// for every check (its exact sentence) and the edges between passing and failing, then the record each builds
// from a grant that passes, member by member.
#include "auth/grant_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth/messages.h"
#include "profiles/rfc3339.h"

namespace {

using quorix::auth::GrantedIdentityInput;
using quorix::auth::GrantedProfileInput;
namespace messages = quorix::auth::messages;

// A fixed clock, so the expiry rows don't depend on the day the tests run. It is kept as text
// because the "equal to now" rows assign the same string as an expiry.
const char *const kNow = "2029-06-01T12:00:00Z";

// Dereferences the parse result without checking it, so pass only text known to be a valid RFC
// 3339 time.
quorix::profiles::Instant at(const char *text) { return *quorix::profiles::parse_rfc3339(text); }

// A workspace grant that passes validation; rows and tests start from it and change what they
// need. Its parts depend on each other: the workspace id equals the authority's id, the user id
// equals the principal's id, and the granted scopes are among the authority's. Change one side
// alone and validation refuses the grant.
GrantedProfileInput workspace_grant() {
    GrantedProfileInput in;
    in.token = "qrx_live_abc";
    in.token_type = "Bearer";
    in.expires_at = "2029-06-01T13:00:00Z";
    // 12:00 at +02:00 is 10:00 UTC, a month after kNow. The offset is there so the record test can
    // see whether the text is kept or rewritten.
    in.refresh_expires_at = "2029-07-01T12:00:00+02:00";
    in.scopes = {"tasks:read", "meetings:write"};
    in.workspace = {"ws-1", "Acme Travel"};
    in.user = {"u-1"};
    in.authority.id = "ws-1";
    // Differs from the slug "Acme Travel", so the record test can tell which of the two becomes
    // the label.
    in.authority.name = "Acme";
    in.authority.vertical = "legal";
    // Has to agree with the scopes above: `meetings:write` is granted, so the authority may not be
    // read-only.
    in.authority.read_only = false;
    // Wider than the grant's scopes, and without `emf:read`, which one row grants to provoke the
    // scope mismatch.
    in.authority.scopes = {"travel:read", "tasks:read", "tasks:write", "meetings:write", "memory:read"};
    in.authority.authorization = {.rbac_available = true, .allow_all = true, .permission_keys = {"tasks.view"}};
    in.authority.profile = {.catalog_version = 1, .entitlement_keys = {"tasks"}, .experience_groups = {"workspace"}};
    // The blanks around the email and the label show in the record test which of the two is
    // trimmed.
    in.authority.principal = quorix::auth::AuthorityPrincipal{
        .id = "u-1", .email = " eve@example.com\t", .label = " Eve ", .membership_role = "member"};
    in.api_base = "https://api.example.com";
    in.now = at(kNow);
    return in;
}

// A personal grant that passes validation, the counterpart of workspace_grant. The user id must
// equal the account identity's id, and the email and label carry surrounding blanks for the record
// test.
GrantedIdentityInput personal_grant() {
    GrantedIdentityInput in;
    in.token = "qrx_p";
    in.token_type = "Bearer";
    in.expires_at = "2029-07-01T00:00:00Z";
    // These three scopes are the exact set a personal credential needs; rows below drop one, add
    // one and swap one.
    in.scopes = {"voice:read", "assistant:write", "assistant:read"};
    in.user = {"u-9"};
    // U+3000 is the ideographic space, three bytes in UTF-8, so a trim that knows only ASCII
    // blanks would leave it in place.
    in.account.identity = {.id = "u-9", .email = "\u3000ada@example.com\u3000", .label = " Ada "};
    in.account.assistant = {.assistant_name = " Zuli ",
                            .preferred_name = "Ada",
                            .locale = "en-GB",
                            .enabled = true,
                            .memory_enabled = false,
                            .memory_capture_mode = "automatic",
                            .memory_paused = true,
                            .onboarding_state = "in_progress",
                            .memory_count = 7};
    in.api_base = "https://api.example.com";
    in.now = at(kNow);
    return in;
}

// One case of a table: a change applied to a passing grant, and the sentence that must come back.
// It is a template because the two validators take different inputs.
template <class Input>
struct Row {
    const char *name;
    // A std::function and not a plain function pointer, since one row's lambda captures a local
    // string.
    std::function<void(Input &)> change;
    // The view owns no text, so what it points at has to outlive the table.
    std::string_view refusal;  // empty: the grant passes
};

// Runs one validator over its table. `base` is a function and not a value, so each row gets a
// newly built grant. The checks are EXPECT, so one failing row does not hide the rows after it.
template <class Input, class Validate>
void run_rows(const std::vector<Row<Input>> &rows, Input (*base)(), Validate validate) {
    for (const auto &row : rows) {
        Input in = base();
        row.change(in);
        const auto result = validate(in);
        if (row.refusal.empty()) {
            EXPECT_TRUE(result.ok()) << row.name << ": " << result.error();
        } else {
            // A grant that passes by mistake is compared as the word "passed", so the failure
            // message says what happened and error() is not read from a successful result.
            EXPECT_EQ(result.ok() ? std::string("passed") : result.error(), row.refusal) << row.name;
        }
    }
}

// Mostly one change per row, so the sentence points to one check. Two rows break more and thereby
// fix the order: the personal scope is also missing from the authority's scopes, yet is reported
// as unsupported, and the empty slug comes with a missing principal.
TEST(GrantValidation, WorkspaceCredentialChecksInOrder) {
    using In = GrantedProfileInput;
    // 309 letters plus the 12 bytes of "@example.com". Dropping the first letter gives the 320
    // bytes that still pass.
    const std::string long_email = std::string(309, 'a') + "@example.com";  // 321 bytes
    // Expiries are compared as instants: 13:59:59+02:00 is 11:59:59 UTC, one second before kNow,
    // though as text it sorts after it. Rows that empty an id do so on both sides, so the ids
    // still match and the emptiness itself is refused. An email of spaces passes here, while a
    // non-blank one needs an at sign.
    const std::vector<Row<In>> rows = {
        {"bearer in lower case", [](In &in) { in.token_type = "bearer"; }, messages::kUnsupportedWorkspaceCredential},
        {"token is the bare prefix", [](In &in) { in.token = "qrx_"; }, messages::kUnsupportedWorkspaceCredential},
        {"token without the prefix", [](In &in) { in.token = "pat_live_abc"; }, messages::kUnsupportedWorkspaceCredential},
        {"expiry without offset", [](In &in) { in.expires_at = "2029-06-01T13:00:00"; }, messages::kInvalidCredentialExpiry},
        {"expiry equal to now", [](In &in) { in.expires_at = kNow; }, messages::kExpiredWorkspaceCredential},
        {"expiry one ns after now", [](In &in) { in.expires_at = "2029-06-01T12:00:00.000000001Z"; }, ""},
        {"expiry +02:00 before now", [](In &in) { in.expires_at = "2029-06-01T13:59:59+02:00"; },
         messages::kExpiredWorkspaceCredential},
        {"expiry +02:00 after now", [](In &in) { in.expires_at = "2029-06-01T14:00:01+02:00"; }, ""},
        {"refresh expiry invalid", [](In &in) { in.refresh_expires_at = "soon"; }, messages::kInvalidRefreshExpiry},
        {"refresh expiry equal to now", [](In &in) { in.refresh_expires_at = kNow; }, messages::kExpiredRefreshGrant},
        {"no scope", [](In &in) { in.scopes.clear(); }, messages::kNoWorkspaceCapability},
        {"scope in another case", [](In &in) { in.scopes = {"Tasks:read"}; }, messages::kUnsupportedWorkspaceCapability},
        {"scope with a trailing space", [](In &in) { in.scopes = {"tasks:read "}; },
         messages::kUnsupportedWorkspaceCapability},
        {"personal scope", [](In &in) { in.scopes.push_back("assistant:read"); },
         messages::kUnsupportedWorkspaceCapability},
        {"repeated scope", [](In &in) { in.scopes = {"travel:read", "travel:read", "tasks:write"}; }, ""},
        {"empty workspace id", [](In &in) { in.workspace.id = in.authority.id = ""; }, messages::kNotBoundToWorkspace},
        {"empty slug, before the principal",
         [](In &in) {
             // Two faults at once: the expected sentence is the workspace one, so the binding is
             // checked before the principal.
             in.workspace.slug = "";
             in.authority.principal.reset();
         },
         messages::kNotBoundToWorkspace},
        {"authority of another workspace", [](In &in) { in.authority.id = "ws-2"; }, messages::kNotBoundToWorkspace},
        {"write scope but read-only", [](In &in) { in.authority.read_only = true; }, messages::kNotBoundToWorkspace},
        {"read scopes but writable", [](In &in) { in.scopes = {"tasks:read", "memory:read"}; },
         messages::kNotBoundToWorkspace},
        {"read scopes and read-only",
         [](In &in) {
             // Read-only must hold exactly when no write scope is granted. The two rows above
             // change one side each and are refused; here both sides change together and the grant
             // passes.
             in.scopes = {"tasks:read", "memory:read"};
             in.authority.read_only = true;
         },
         ""},
        {"no principal", [](In &in) { in.authority.principal.reset(); }, messages::kNoWorkspaceMember},
        {"empty user id", [](In &in) { in.user.id = in.authority.principal->id = ""; }, messages::kDifferentWorkspaceMember},
        {"another member", [](In &in) { in.authority.principal->id = "u-2"; }, messages::kDifferentWorkspaceMember},
        {"email without at sign", [](In &in) { in.authority.principal->email = "eve.example.com"; },
         messages::kInvalidAccountEmail},
        {"email of 321 bytes", [&](In &in) { in.authority.principal->email = " " + long_email + " "; },
         messages::kInvalidAccountEmail},
        {"email of 320 bytes", [&](In &in) { in.authority.principal->email = long_email.substr(1); }, ""},
        {"email of spaces", [](In &in) { in.authority.principal->email = "   "; }, ""},
        {"scope the authority lacks", [](In &in) { in.scopes.push_back("emf:read"); }, messages::kAuthorityScopeMismatch},
        {"authority without scopes", [](In &in) { in.authority.scopes.clear(); }, messages::kAuthorityScopeMismatch},
        {"no role-based permissions", [](In &in) { in.authority.authorization.rbac_available = false; },
         messages::kPermissionsUnavailable},
        {"catalog version 2", [](In &in) { in.authority.profile.catalog_version = 2; },
         messages::kUnsupportedProfileProjection},
        {"another experience group", [](In &in) { in.authority.profile.experience_groups = {"workspace", "admin"}; },
         messages::kUnsupportedProfileProjection},
        {"both experience groups", [](In &in) { in.authority.profile.experience_groups = {"operations", "workspace"}; },
         ""},
        {"no experience group", [](In &in) { in.authority.profile.experience_groups.clear(); }, ""},
    };
    run_rows(rows, &workspace_grant, [](const In &in) { return quorix::auth::validate_granted_profile(in); });
}

// Stricter than the workspace table in several places: repeated scopes are refused, and an empty
// email is a fault.
TEST(GrantValidation, PersonalCredentialChecksInOrder) {
    using In = GrantedIdentityInput;
    // Scopes are checked by number and by content: four fail although the needed three are among
    // them, and three fail when a repeat takes the place of `assistant:write`. The assistant name
    // is measured untrimmed, since 80 letters and a space make 81 bytes and are refused. 30
    // February has the right shape but is no real date, so it counts as an invalid expiry, not a
    // past one.
    const std::vector<Row<In>> rows = {
        {"bearer in lower case", [](In &in) { in.token_type = "bearer"; }, messages::kUnsupportedPersonalCredential},
        {"token is the bare prefix", [](In &in) { in.token = "qrx_"; }, messages::kUnsupportedPersonalCredential},
        {"expiry not a date-time", [](In &in) { in.expires_at = "2029-02-30T00:00:00Z"; }, messages::kInvalidPersonalExpiry},
        {"expiry equal to now", [](In &in) { in.expires_at = kNow; }, messages::kExpiredPersonalCredential},
        {"expiry one ns after now", [](In &in) { in.expires_at = "2029-06-01T12:00:00.000000001Z"; }, ""},
        {"two scopes", [](In &in) { in.scopes.pop_back(); }, messages::kMissingPersonalCapabilities},
        {"four scopes", [](In &in) { in.scopes.push_back("voice:read"); }, messages::kMissingPersonalCapabilities},
        {"a scope repeated in place of one", [](In &in) { in.scopes = {"voice:read", "voice:read", "assistant:read"}; },
         messages::kMissingPersonalCapabilities},
        {"a workspace scope", [](In &in) { in.scopes[0] = "tasks:read"; }, messages::kMissingPersonalCapabilities},
        {"another account", [](In &in) { in.account.identity.id = "u-8"; }, messages::kDifferentAccount},
        {"empty user id", [](In &in) { in.user.id = in.account.identity.id = ""; }, messages::kDifferentAccount},
        {"empty email", [](In &in) { in.account.identity.email = ""; }, messages::kInvalidAccountIdentity},
        {"email without at sign", [](In &in) { in.account.identity.email = "ada"; }, messages::kInvalidAccountIdentity},
        {"email of 321 bytes", [](In &in) { in.account.identity.email = std::string(309, 'a') + "@example.com"; },
         messages::kInvalidAccountIdentity},
        {"label of spaces", [](In &in) { in.account.identity.label = " \u00a0 "; }, messages::kInvalidAccountIdentity},
        {"label of 301 bytes", [](In &in) { in.account.identity.label = std::string(301, 'l'); },
         messages::kInvalidAccountIdentity},
        {"label of 300 bytes", [](In &in) { in.account.identity.label = std::string(300, 'l'); }, ""},
        {"assistant name of spaces", [](In &in) { in.account.assistant.assistant_name = "   "; },
         messages::kInvalidAssistantSettings},
        {"assistant name of 80 bytes", [](In &in) { in.account.assistant.assistant_name = std::string(80, 'z'); }, ""},
        {"assistant name of 81 bytes, the last a space",
         [](In &in) { in.account.assistant.assistant_name = std::string(80, 'z') + " "; },
         messages::kInvalidAssistantSettings},
        {"locale of 1 byte", [](In &in) { in.account.assistant.locale = "e"; }, messages::kInvalidAssistantSettings},
        {"locale of 33 bytes", [](In &in) { in.account.assistant.locale = std::string(33, 'e'); },
         messages::kInvalidAssistantSettings},
        {"locale of 32 bytes", [](In &in) { in.account.assistant.locale = std::string(32, 'e'); }, ""},
        {"onboarding state unknown", [](In &in) { in.account.assistant.onboarding_state = "started"; },
         messages::kInvalidAssistantSettings},
        {"capture mode with a capital", [](In &in) { in.account.assistant.memory_capture_mode = "Review"; },
         messages::kInvalidAssistantSettings},
    };
    run_rows(rows, &personal_grant, [](const In &in) { return quorix::auth::validate_granted_identity(in); });
}

TEST(GrantValidation, TheProfileIsBuiltFromGrantAndAuthority) {
    GrantedProfileInput in = workspace_grant();
    // Repeated and in a different order from the authority's list, to show below that the record
    // takes the grant's scopes as they came, with no sorting or removal of repeats.
    in.scopes = {"travel:read", "meetings:write", "travel:read"};
    const auto result = quorix::auth::validate_granted_profile(in);
    // The record is read from the result below, so a refusal has to end the test here.
    ASSERT_TRUE(result.ok()) << result.error();
    const auto &p = result.value();
    // The profile id is derived from the slug and the user id, not from the workspace id "ws-1".
    EXPECT_EQ(p.id, quorix::profiles::profile_id("Acme Travel", "u-1"));
    EXPECT_EQ(p.workspace_id, "ws-1");
    EXPECT_EQ(p.workspace_slug, "Acme Travel");
    // The label comes from the authority's name, while the slug comes from the grant's workspace.
    EXPECT_EQ(p.workspace_label, "Acme");
    EXPECT_EQ(p.user_id, "u-1");
    // The leading space and the trailing tab are gone: the email is stored trimmed.
    EXPECT_EQ(p.user_email, "eve@example.com");
    EXPECT_EQ(p.user_label, " Eve ");  // the principal's label is kept as sent
    EXPECT_EQ(p.vertical, "legal");
    EXPECT_EQ(p.role, "member");
    EXPECT_EQ(p.scopes, in.scopes);
    EXPECT_EQ(p.permission_keys, std::vector<std::string>{"tasks.view"});
    EXPECT_TRUE(p.permission_allow_all);
    EXPECT_EQ(p.entitlement_catalog_version, 1);
    EXPECT_EQ(p.entitlement_keys, std::vector<std::string>{"tasks"});
    EXPECT_EQ(p.experience_groups, std::vector<std::string>{"workspace"});
    EXPECT_EQ(p.expires_at, "2029-06-01T13:00:00Z");
    // Kept as sent, offset included; the time is parsed for the check but not rewritten in UTC.
    EXPECT_EQ(p.refresh_expires_at, "2029-07-01T12:00:00+02:00");
    EXPECT_EQ(p.api_base, "https://api.example.com");
}

TEST(GrantValidation, TheIdentityIsBuiltFromTheAccount) {
    const GrantedIdentityInput in = personal_grant();
    const auto result = quorix::auth::validate_granted_identity(in);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto &i = result.value();
    EXPECT_EQ(i.user_id, "u-9");
    EXPECT_EQ(i.user_email, "ada@example.com");  // U+3000 on both sides trimmed
    // Trimmed, unlike the member's label in a workspace profile, which keeps its spaces.
    EXPECT_EQ(i.user_label, "Ada");
    EXPECT_EQ(i.assistant_name, " Zuli ");  // kept untrimmed
    EXPECT_EQ(i.preferred_name, "Ada");
    EXPECT_EQ(i.locale, "en-GB");
    EXPECT_TRUE(i.enabled);
    EXPECT_FALSE(i.memory_enabled);
    EXPECT_EQ(i.memory_capture_mode, "automatic");
    EXPECT_TRUE(i.memory_paused);
    EXPECT_EQ(i.onboarding_state, "in_progress");
    // The unsigned literal avoids comparing a signed with an unsigned value.
    EXPECT_EQ(i.memory_count, 7u);
    EXPECT_EQ(i.expires_at, "2029-07-01T00:00:00Z");
    EXPECT_EQ(i.api_base, "https://api.example.com");
}

}  // namespace
