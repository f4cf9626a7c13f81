// The checks every granted or renewed credential passes before anything is stored: a granted workspace
// credential with the workspace's authority record becomes a DesktopProfile, a granted personal credential with
// the account's personal-assistant record becomes a DesktopIdentity.
//
// Both are pure: no file, secret store or network, no state, any thread. Each runs its checks in a fixed order
// and refuses with the sentence of the first that fails (auth/messages.h), so a caller passes the sentence on
// as it is. Lengths are UTF-8 bytes; a trimmed text loses its leading and trailing Unicode White_Space;
// expiries are RFC 3339 date-times with an offset, compared to the nanosecond (an expiry equal to now has
// expired) and stored exactly as granted. Scopes are compared as exact bytes (auth/scopes.h).
#pragma once

#include <string>
#include <vector>

#include "auth/grant_records.h"
#include "auth/records.h"
#include "base/result.h"
#include "profiles/profiles.h"

namespace quorix::auth {

// What validate_granted_profile reads. A caller refuses a grant without a refresh expiry or a workspace
// before it gets here.
struct GrantedProfileInput {
    std::string token;
    std::string token_type;
    std::string expires_at;
    std::string refresh_expires_at;
    std::vector<std::string> scopes;  // in the service's order
    GrantedWorkspace workspace;
    GrantedUser user;
    AuthorityData authority;  // the service's record for this credential
    std::string api_base;     // the origin the credential was granted by, no trailing slash
    profiles::Instant now;    // read from the system clock just before the call
};

// What validate_granted_identity reads.
struct GrantedIdentityInput {
    std::string token;
    std::string token_type;
    std::string expires_at;
    std::vector<std::string> scopes;
    GrantedUser user;
    PersonalAssistantEnvelopeData account;
    std::string api_base;
    profiles::Instant now;
};

Result<profiles::DesktopProfile> validate_granted_profile(const GrantedProfileInput &input);
Result<profiles::DesktopIdentity> validate_granted_identity(const GrantedIdentityInput &input);

}  // namespace quorix::auth
