/*
 * Holds the behaviour of the records: testing whether a credential is still current, converting an
 * old profile, and inserting into the two sorted lists. Both expiry tests share one helper and
 * differ only in their message; both upserts share another and differ in the key and sort key they
 * pass.
 */
#include <algorithm>

#include "profiles/messages.h"
#include "profiles/profiles.h"

namespace quorix::profiles {
namespace {

Result<bool> expiry_is_after(std::string_view expires_at, Instant at, std::string_view invalid) {
    auto expiry = parse_rfc3339(expires_at);
    if (!expiry) return fail(std::string(invalid));
    // Strict comparison: a credential expiring exactly at the given instant is no longer current.
    return *expiry > at;
}

// Remove every entry with the key, append the new one, stable-sort by the sort key's bytes.
template <class Record, class Key, class SortKey>
void insert_or_replace(std::vector<Record> &list, Record record, Key key, SortKey sort_key) {
    // Has to run before record is moved into the list, because the key is read from record for
    // each comparison.
    std::erase_if(list, [&](const Record &existing) { return key(existing) == key(record); });
    list.push_back(std::move(record));
    // std::string compares by char_traits<char>, which orders bytes as unsigned: UTF-8 byte order.
    std::stable_sort(list.begin(), list.end(),
                     [&](const Record &a, const Record &b) { return sort_key(a) < sort_key(b); });
}

}  // namespace

Result<bool> DesktopProfile::credential_is_current(Instant at) const {
    return expiry_is_after(expires_at, at, messages::kProfileExpiryInvalid);
}

Result<bool> DesktopIdentity::credential_is_current(Instant at) const {
    return expiry_is_after(expires_at, at, messages::kIdentityExpiryInvalid);
}

// Consumes the old record, moving its strings out. The members it never had, such as user_email,
// scopes and permission_keys, stay empty.
DesktopProfile LegacyDesktopProfile::require_reconnect() && {
    DesktopProfile p;
    p.id = std::move(id);
    p.workspace_id = std::move(workspace_id);
    p.workspace_slug = std::move(workspace_slug);
    p.workspace_label = std::move(workspace_label);
    p.user_id = std::move(user_id);
    p.user_label = std::move(user_label);
    p.vertical = std::move(vertical);
    p.role = std::move(role);
    p.permission_allow_all = false;
    p.entitlement_catalog_version = 1;
    p.experience_groups = {"workspace"};
    // The Unix epoch parses as a valid time, so credential_is_current() answers false for the
    // present day instead of failing with the invalid-expiry message.
    p.expires_at = "1970-01-01T00:00:00Z";
    p.api_base = std::move(api_base);
    return p;
}

// A changed label also moves the entry: replacing "Alpha" by the same id labelled "Zeta" takes it
// from the front of the list to its new sorted place.
void ProfileStore::upsert(DesktopProfile profile) {
    insert_or_replace(
        profiles, std::move(profile), [](const DesktopProfile &p) -> const std::string & { return p.id; },
        [](const DesktopProfile &p) -> const std::string & { return p.workspace_label; });
}

void ProfileStore::upsert_identity(DesktopIdentity identity) {
    insert_or_replace(
        identities, std::move(identity), [](const DesktopIdentity &i) -> const std::string & { return i.user_id; },
        [](const DesktopIdentity &i) -> const std::string & { return i.user_email; });
}

}  // namespace quorix::profiles
