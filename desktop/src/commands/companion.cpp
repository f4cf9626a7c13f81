/*
 * Picks at most one identity from the profile store and turns it into a launch companion if it
 * passes each check. The two candidate functions only select, returning a pointer into the store
 * they were given; choose_companion then applies the checks and reads the token. Its result holds
 * copies, so the store may go away afterwards.
 */
#include "commands/companion.h"

#include "commands/messages.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace quorix::desktop::commands {

namespace {

// One line in one write, so lines of other threads never break into it.
void print_line(int fd, const std::string &line) { ::dprintf(fd, "%.*s\n", static_cast<int>(line.size()), line.data()); }

}  // namespace

const profiles::DesktopIdentity *workspace_companion_candidate(const profiles::ProfileStore &store,
                                                               std::string_view user_id) {
    const auto found = std::find_if(store.identities.begin(), store.identities.end(),
                                    [&](const profiles::DesktopIdentity &identity) { return identity.user_id == user_id; });
    return found == store.identities.end() ? nullptr : &*found;
}

const profiles::DesktopIdentity *developer_companion_candidate(const profiles::ProfileStore &store,
                                                               const std::optional<std::string> &assistant_user_id) {
    // A given id that matches nothing yields null; it does not fall back to a sole identity.
    if (assistant_user_id) return workspace_companion_candidate(store, *assistant_user_id);
    return store.identities.size() == 1 ? &store.identities.front() : nullptr;
}

std::optional<runtime::PersonalCompanion> choose_companion(const keychain::Keychain &keychain,
                                                           const profiles::DesktopIdentity *candidate,
                                                           profiles::Instant at, int error_fd) {
    if (!candidate || !candidate->enabled) return std::nullopt;
    // An expiry that cannot be read is as good as an expired one here, and says nothing.
    Result<bool> current = candidate->credential_is_current(at);
    if (!current || !*current) return std::nullopt;
    // The secret store is read last, so a disabled or expired candidate never reaches it and
    // cannot cause the error line.
    Result<std::optional<std::string>> token =
        keychain.get_personal_token(profiles::personal_token_id(candidate->user_id));
    if (!token) {
        print_line(error_fd, messages::companion_unavailable(token.error()));
        return std::nullopt;
    }
    // The read worked but held no token, which is an ordinary case and prints nothing.
    if (!*token) return std::nullopt;
    return runtime::PersonalCompanion{*candidate, std::move(**token)};
}

}  // namespace quorix::desktop::commands
