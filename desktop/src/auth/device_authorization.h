// The records of the device authorization through which the user connects a workspace (a DesktopProfile) or
// a personal account (a DesktopIdentity): what the service answers when one starts (`StartData`), what the
// page is answered by `AuthorizationService::begin` and `AuthorizationService::poll`, and their JSON forms.
//
// The flow itself is the service's (authorization_service.h): begin asks the service for a device code and a
// user code, opens the verification page in the user's browser and keeps the one pending authorization in
// memory; poll asks the token endpoint and, once the user approved, validates the grant (grant_validation.h),
// writes its tokens to the secret store and saves the new record. No token, device code or refresh token is
// ever part of an answer to the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/records.h"
#include "json/record_reader.h"
#include "profiles/profiles.h"

namespace quorix::auth {

// The payload of the start answer. Both integers must be written as non-negative JSON integers.
struct StartData {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 0;  // seconds the device code is valid
    std::uint64_t interval = 0;    // seconds the service asks the client to wait between polls
};

StartData read_start_data(json::Decoding &decoding, const json::Value &value);

// The answer of a started authorization.
struct AuthorizationStart {
    std::string user_code;
    std::uint64_t interval = 0;  // clamped to 2..30 seconds
};

// A poll whose authorization the user has not approved yet.
struct AuthorizationPending {};

// A poll whose grant was validated, stored and saved: the record exactly as stored.
struct AuthorizationGranted {
    std::variant<profiles::DesktopProfile, profiles::DesktopIdentity> record;

    AuthorizationConnectionType connection_type() const {
        return record.index() == 0 ? AuthorizationConnectionType::Workspace : AuthorizationConnectionType::Personal;
    }
};

using AuthorizationPoll = std::variant<AuthorizationPending, AuthorizationGranted>;

// {"userCode": ..., "interval": ...}
nlohmann::ordered_json to_json(const AuthorizationStart &start);
// {"status": "pending"}, or {"status": "granted", "connectionType": ..., "profile": ..., "identity": ...} with
// the record not granted written as null.
nlohmann::ordered_json to_json(const AuthorizationPoll &poll);

}  // namespace quorix::auth
