// The optional personal companion of a launch: the assistant of one personal connection, joining the
// runtime with that connection's personal token.
//
// A launch names at most one candidate identity. The candidate becomes the companion only when its
// assistant is enabled, its credential is current and its token is in the secret store; otherwise the
// runtime starts without one, and the launch never fails over it. The only trace is one standard-error
// line for a secret store that could not be read; an absent token or an unreadable expiry leaves none.
#pragma once

#include "keychain/keychain.h"
#include "profiles/profiles.h"
#include "runtime/companion_handoff.h"

#include <unistd.h>

#include <optional>
#include <string>

namespace quorix::desktop::commands {

// A workspace launch: the first identity, in store order, of the profile's user.
const profiles::DesktopIdentity *workspace_companion_candidate(const profiles::ProfileStore &store,
                                                               std::string_view user_id);

// The developer context: the identity whose user id is `assistant_user_id` (byte for byte); without one,
// the store's only identity, and none when it holds none or several.
const profiles::DesktopIdentity *developer_companion_candidate(const profiles::ProfileStore &store,
                                                               const std::optional<std::string> &assistant_user_id);

// The companion the candidate gives, judged at `at`. A read error of the secret store is printed to
// `error_fd` as "quorix: optional Zuli companion unavailable: {error}".
std::optional<runtime::PersonalCompanion> choose_companion(const keychain::Keychain &keychain,
                                                           const profiles::DesktopIdentity *candidate,
                                                           profiles::Instant at = profiles::now(),
                                                           int error_fd = STDERR_FILENO);

}  // namespace quorix::desktop::commands
