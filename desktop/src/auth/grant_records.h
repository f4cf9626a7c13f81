// The records in which the workspace service grants a credential and describes the account behind it: the
// token answer (`TokenData`, the answer of a device-authorization poll and of a refresh grant), the workspace
// and user it names, and the personal account with its assistant's settings.
//
// They are read with the rules of every account record (records.h). `TokenData` is tagged by its member
// `status`, which may stand anywhere in the object: "pending" reads nothing else, "granted" reads the members
// of `TokenGrant`; a missing tag is "missing field `status`", another value "unknown variant". Texts are
// taken as sent: content rules belong to the validators (grant_validation.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/records.h"
#include "json/record_reader.h"

namespace quorix::auth {

// The workspace the user approved.
struct GrantedWorkspace {
    std::string id;
    std::string slug;
};

// The user the grant was made for.
struct GrantedUser {
    std::string id;
};

// A granted credential, as the token answer carries it.
struct TokenGrant {
    AuthorizationConnectionType connection_type = AuthorizationConnectionType::Workspace;
    std::string token;
    std::string token_type;
    std::string expires_at;                         // RFC 3339, as sent
    std::optional<std::string> refresh_token;       // absent or null: none
    std::optional<std::string> refresh_expires_at;  // absent or null: none
    std::vector<std::string> scopes;
    std::optional<GrantedWorkspace> workspace;  // absent or null: none
    GrantedUser user;
};

// The user has not approved yet.
struct TokenPending {};

using TokenData = std::variant<TokenPending, TokenGrant>;

// The account behind a personal credential.
struct PersonalIdentityData {
    std::string id;
    std::string email;
    std::string label;
};

// The personal assistant's settings as the service holds them.
struct PersonalAssistantData {
    std::string assistant_name;
    std::optional<std::string> preferred_name;  // absent or null: none
    std::string locale;
    bool enabled = false;
    bool memory_enabled = false;
    std::string memory_capture_mode;
    bool memory_paused = false;
    std::string onboarding_state;
    std::uint32_t memory_count = 0;
};

struct PersonalAssistantEnvelopeData {
    PersonalIdentityData identity;
    PersonalAssistantData assistant;
};

TokenData read_token_data(json::Decoding &decoding, const json::Value &value);
PersonalAssistantEnvelopeData read_personal_assistant_envelope_data(json::Decoding &decoding, const json::Value &value);

}  // namespace quorix::auth
