/*
 * Routes the calls for each token kind through three shared helpers that read, store and remove an
 * item. The ItemKind constant a method passes picks both the service the item is filed under and
 * the sentences its failures carry, so a method only pairs a kind with an account. The lookup at
 * the end builds on the same reads: it finds an identity, tests its credential and then fetches
 * its token.
 */
#include "keychain/keychain.h"

#include <algorithm>

#include "keychain/messages.h"
#include "text/utf8.h"

namespace quorix::keychain {
namespace {

using messages::ItemKind;
using messages::with_cause;

Result<std::optional<std::string>> read_item(SecretStore &store, const ItemKind &kind, std::string_view account) {
    auto bytes = store.read(kind.service, account);
    if (!bytes) return fail(with_cause(kind.read, bytes.error()));
    // A missing item skips the check and goes out as an empty optional, so callers test twice:
    // first for failure, then for presence.
    if (*bytes && !text::is_valid_utf8(**bytes)) return fail(std::string(kind.not_utf8));
    return std::move(*bytes);
}

// The bytes go to the store unchecked; text that is not UTF-8 would be refused only by a later
// read_item.
Status store_item(SecretStore &store, const ItemKind &kind, std::string_view account, std::string_view token) {
    if (auto stored = store.store(kind.service, account, token); !stored) return fail(with_cause(kind.store, stored.error()));
    return {};
}

// Needs a kind with a remove sentence: kBrowserLinkToken leaves it empty, so a failure would carry
// no wording of its own.
Status remove_item(SecretStore &store, const ItemKind &kind, std::string_view account) {
    if (auto removed = store.remove(kind.service, account); !removed)
        return fail(with_cause(kind.remove, removed.error()));
    return {};
}

}  // namespace

Result<std::optional<std::string>> Keychain::get_token(std::string_view profile_id) const {
    return read_item(*store_, messages::kWorkspaceToken, profile_id);
}
Status Keychain::set_token(std::string_view profile_id, std::string_view token) const {
    return store_item(*store_, messages::kWorkspaceToken, profile_id, token);
}
Status Keychain::delete_token(std::string_view profile_id) const {
    return remove_item(*store_, messages::kWorkspaceToken, profile_id);
}

// Shares its account, the profile id, with the access token; only the service keeps the two items
// apart. Deleting one therefore leaves the other in place.
Result<std::optional<std::string>> Keychain::get_refresh_token(std::string_view profile_id) const {
    return read_item(*store_, messages::kWorkspaceRefreshToken, profile_id);
}
Status Keychain::set_refresh_token(std::string_view profile_id, std::string_view token) const {
    return store_item(*store_, messages::kWorkspaceRefreshToken, profile_id, token);
}
Status Keychain::delete_refresh_token(std::string_view profile_id) const {
    return remove_item(*store_, messages::kWorkspaceRefreshToken, profile_id);
}

Result<std::optional<std::string>> Keychain::get_personal_token(std::string_view personal_token_id) const {
    return read_item(*store_, messages::kPersonalToken, personal_token_id);
}
Status Keychain::set_personal_token(std::string_view personal_token_id, std::string_view token) const {
    return store_item(*store_, messages::kPersonalToken, personal_token_id, token);
}
Status Keychain::delete_personal_token(std::string_view personal_token_id) const {
    return remove_item(*store_, messages::kPersonalToken, personal_token_id);
}

Result<std::optional<std::string>> Keychain::get_browser_link_token() const {
    return read_item(*store_, messages::kBrowserLinkToken, messages::kBrowserLinkAccount);
}
Status Keychain::set_browser_link_token(std::string_view token) const {
    return store_item(*store_, messages::kBrowserLinkToken, messages::kBrowserLinkAccount, token);
}

Result<PersonalConnection> personal_identity_and_token(const Keychain &keychain,
                                                       const std::vector<profiles::DesktopIdentity> &identities,
                                                       std::string_view user_id, profiles::Instant at) {
    // The first match decides: if two entries share user_id and the first has expired, the answer
    // is kIdentityExpired even when the second is current.
    auto found = std::find_if(identities.begin(), identities.end(),
                              [&](const profiles::DesktopIdentity &identity) { return identity.user_id == user_id; });
    if (found == identities.end()) return fail(std::string(messages::kNoIdentity));

    PersonalConnection connection{*found, {}};
    auto current = connection.identity.credential_is_current(at);
    // An error means the test itself failed; a false value means it ran and the credential is not
    // current.
    if (!current) return fail(std::move(current.error()));
    if (!*current) return fail(std::string(messages::kIdentityExpired));

    auto token = keychain.get_personal_token(profiles::personal_token_id(user_id));
    if (!token) return fail(std::move(token.error()));
    // A missing item is normal for get_personal_token but an error here, as a connection is
    // returned only with its token.
    if (!*token) return fail(std::string(messages::kNoPersonalToken));
    connection.token = std::move(**token);
    return connection;
}

}  // namespace quorix::keychain
