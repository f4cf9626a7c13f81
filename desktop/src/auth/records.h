// The account API's records that this module reads or holds: the workspace authority, the kind of connection
// and the slot of a device authorization in progress (the records of a grant are in grant_records.h).
//
// Records are read with the strict positioned reader (json/record_reader.h), whose rules are the API's:
// members with other names are skipped at any level, a member given twice is "duplicate field `x`", a missing
// required one "missing field `x`", a value of another JSON type (null included, unless a member says "or
// null") is "invalid type", and an unsigned 8-bit member takes only a JSON integer from 0 to 255.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_reader.h"

namespace quorix::auth {

enum class AuthorizationConnectionType { Workspace, Personal };

// The JSON names of the connection types, in the enumeration's order.
inline constexpr std::array<std::string_view, 2> kConnectionTypeNames = {"workspace", "personal"};
inline std::string_view connection_type_name(AuthorizationConnectionType type) {
    return kConnectionTypeNames[static_cast<std::size_t>(type)];
}

// The one device authorization in progress.
struct PendingAuthorization {
    std::string device_code;
    std::chrono::steady_clock::time_point deadline;
    AuthorizationConnectionType connection_type = AuthorizationConnectionType::Workspace;
};

struct AuthorityAuthorization {
    bool rbac_available = false;
    bool allow_all = false;
    std::vector<std::string> permission_keys;
};

struct AuthorityProfile {
    std::uint8_t catalog_version = 0;
    std::vector<std::string> entitlement_keys;
    std::vector<std::string> experience_groups;
};

struct AuthorityPrincipal {
    std::string id;
    std::string email;  // absent in the answer: empty
    std::string label;
    std::string membership_role;
};

// What the workspace service reports about the workspace and the member behind a workspace access token.
struct AuthorityData {
    std::string id;
    std::string name;
    std::string vertical;
    bool read_only = false;
    std::vector<std::string> scopes;
    AuthorityAuthorization authorization;
    AuthorityProfile profile;
    std::optional<AuthorityPrincipal> principal;  // absent or null: none
};

AuthorityData read_authority_data(json::Decoding &decoding, const json::Value &value);

}  // namespace quorix::auth
