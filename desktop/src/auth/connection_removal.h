// Taking saved connections off this computer: one workspace connection, or a user with their personal
// connection and every workspace connection of theirs.
//
// Every affected token is signed out at the service first, one after another in store order; only when all
// sign-outs succeeded are the secret-store items deleted, and the store file is written last, in one
// ProfileStore::update that takes away exactly the records that were signed out (a connection saved meanwhile
// stays). A failure before that write leaves the store file as it was.
//
// A workspace connection is signed out with the access token workspace_credential answers with a margin of
// zero. When that fails and no refresh token is stored, or the refresh was refused with 400, 401 or 403, or was
// not sent because the saved origin is not this build's, the stored access token (if any) is signed out at the
// profile's apiBase instead: a connection whose grant was revoked, or that belongs to another service, can
// still be removed. Any other failure of the credential step (no answer at all, for one) stops the removal.
//
// Stopping the workspace runtime and the page guard are the commands' own steps, taken before these.
#pragma once

#include <string>

#include "async_runtime/runtime.h"
#include "auth/authorization_service.h"
#include "base/result.h"

namespace quorix::auth {

// Removes the profile with this id and its two token items. "Unknown Quorix desktop profile" when the store
// holds none.
async::Task<Status> remove_profile(AuthorizationService &service, std::string profile_id);

// Removes every profile and identity of this user and their token items. "Unknown Quorix desktop identity"
// when the store holds neither.
async::Task<Status> remove_identity(AuthorizationService &service, std::string user_id);

}  // namespace quorix::auth
