/*
 * Decodes the token answer and the personal account answer from JSON into plain records. The two
 * public readers at the end have the PayloadReader shape and hand nested objects to the small
 * readers above them. All share one Decoding, which carries any error, so a record is meaningful
 * only once its caller has found the decoding ok.
 */
#include "auth/grant_records.h"

#include <array>
#include <string_view>

namespace quorix::auth {

namespace {

using json::Decoding;
using json::Fields;
using json::Value;

// The order matters: read_token_data takes index 0 as pending and the other as granted.
constexpr std::array<std::string_view, 2> kTokenStatuses = {"pending", "granted"};

GrantedWorkspace read_granted_workspace(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    GrantedWorkspace w;
    w.id = in.text("id");
    w.slug = in.text("slug");
    return w;
}

GrantedUser read_granted_user(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    return GrantedUser{in.text("id")};
}

// Takes the Fields that read_token_data already opened, because the tag and the grant's members
// stand in the same object.
TokenGrant read_token_grant(Fields &in) {
    TokenGrant g;
    // The cast turns a position in kConnectionTypeNames into the enum value, so the names must
    // keep the order of the enumerators.
    g.connection_type = static_cast<AuthorizationConnectionType>(in.choice("connectionType", kConnectionTypeNames));
    g.token = in.text("token");
    g.token_type = in.text("tokenType");
    g.expires_at = in.text("expiresAt");
    g.refresh_token = in.nullable_text("refreshToken");
    g.refresh_expires_at = in.nullable_text("refreshExpiresAt");
    g.scopes = in.text_list("scopes");
    // Absence is no decoding error here, since a personal grant is expected to name no workspace;
    // a missing user is one.
    g.workspace = in.nullable_record("workspace", read_granted_workspace);
    g.user = in.record("user", read_granted_user);
    return g;
}

PersonalIdentityData read_identity(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    PersonalIdentityData i;
    i.id = in.text("id");
    i.email = in.text("email");
    i.label = in.text("label");
    return i;
}

PersonalAssistantData read_assistant(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    PersonalAssistantData a;
    a.assistant_name = in.text("assistantName");
    a.preferred_name = in.nullable_text("preferredName");
    a.locale = in.text("locale");
    a.enabled = in.boolean("enabled");
    a.memory_enabled = in.boolean("memoryEnabled");
    a.memory_capture_mode = in.text("memoryCaptureMode");
    a.memory_paused = in.boolean("memoryPaused");
    a.onboarding_state = in.text("onboardingState");
    a.memory_count = in.u32("memoryCount");
    return a;
}

}  // namespace

// Serves both a poll and a renewal, so the caller must handle TokenPending as well as a grant.
TokenData read_token_data(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    // The tag is looked up by name, so it may stand anywhere; a pending answer reads nothing else.
    if (in.choice("status", kTokenStatuses) == 0) return TokenPending{};
    return read_token_grant(in);
}

PersonalAssistantEnvelopeData read_personal_assistant_envelope_data(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    PersonalAssistantEnvelopeData data;
    data.identity = in.record("identity", read_identity);
    data.assistant = in.record("assistant", read_assistant);
    return data;
}

}  // namespace quorix::auth
