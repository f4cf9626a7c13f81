/*
 * Converts between the JSON text of the profile file and a ProfileStore. decode_store() parses the
 * text, picks a reader by version number and lets it build the store through the record readers.
 * They all report into one shared Decoding, whose state is examined once at the end, so a store is
 * returned only if no reader recorded an error. encode_store() goes the other way, using the
 * to_json() functions, and always writes the current layout.
 */
#include "profiles/file_layouts.h"

#include "json/document.h"
#include "json/record_reader.h"
#include "profiles/messages.h"

namespace quorix::profiles {
namespace {

using json::Decoding;
using json::Fields;
using json::Value;

// Returns a profile even when a member was bad; the problem is kept in decoding, so the result
// means nothing until decode_store() has checked ok(). The other readers here work the same way.
DesktopProfile read_profile(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    DesktopProfile p;
    p.id = in.text("id");
    p.workspace_id = in.text("workspaceId");
    p.workspace_slug = in.text("workspaceSlug");
    p.workspace_label = in.text("workspaceLabel");
    p.user_id = in.text("userId");
    p.user_email = in.text_or("userEmail", "");
    p.user_label = in.text("userLabel");
    p.vertical = in.text("vertical");
    p.role = in.text("role");
    p.scopes = in.text_list("scopes");
    p.permission_keys = in.text_list("permissionKeys");
    p.permission_allow_all = in.boolean("permissionAllowAll");
    p.entitlement_catalog_version = in.u8("entitlementCatalogVersion");
    p.entitlement_keys = in.text_list("entitlementKeys");
    p.experience_groups = in.text_list("experienceGroups");
    p.expires_at = in.text("expiresAt");
    p.refresh_expires_at = in.nullable_text("refreshExpiresAt");
    p.api_base = in.text("apiBase");
    return p;
}

DesktopIdentity read_identity(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    DesktopIdentity i;
    i.user_id = in.text("userId");
    i.user_email = in.text("userEmail");
    i.user_label = in.text("userLabel");
    i.assistant_name = in.text("assistantName");
    i.preferred_name = in.nullable_text("preferredName");
    i.locale = in.text("locale");
    i.enabled = in.boolean("enabled");
    i.memory_enabled = in.boolean("memoryEnabled");
    // Entries without this member get the same default as a newly constructed DesktopIdentity.
    i.memory_capture_mode = in.text_or("memoryCaptureMode", default_memory_capture_mode());
    i.memory_paused = in.boolean("memoryPaused");
    i.onboarding_state = in.text("onboardingState");
    i.memory_count = in.u32("memoryCount");
    i.expires_at = in.text("expiresAt");
    i.api_base = in.text("apiBase");
    return i;
}

// Reads just the nine members that the old layout shares with today's; require_reconnect()
// supplies the rest.
LegacyDesktopProfile read_legacy_profile(Decoding &decoding, const Value &value) {
    Fields in(decoding, value);
    LegacyDesktopProfile p;
    p.id = in.text("id");
    p.workspace_id = in.text("workspaceId");
    p.workspace_slug = in.text("workspaceSlug");
    p.workspace_label = in.text("workspaceLabel");
    p.user_id = in.text("userId");
    p.user_label = in.text("userLabel");
    p.vertical = in.text("vertical");
    p.role = in.text("role");
    p.api_base = in.text("apiBase");
    return p;
}

// Versions 1 and 2: only `profiles`, in the legacy layout; every profile has to be connected again.
ProfileStore read_legacy_store(Decoding &decoding, const Value &root) {
    Fields in(decoding, root);
    ProfileStore store;
    for (auto &legacy : in.list("profiles", read_legacy_profile))
        store.profiles.push_back(std::move(legacy).require_reconnect());
    return store;
}

// Version 3: only `profiles`, already in today's layout.
ProfileStore read_version_three_store(Decoding &decoding, const Value &root) {
    Fields in(decoding, root);
    ProfileStore store;
    store.profiles = in.list("profiles", read_profile);
    return store;
}

// Reads version 4, the layout encode_store() writes. A member added to to_json() has to be read in
// the matching record reader as well, or it is lost at the next load and save.
ProfileStore read_store(Decoding &decoding, const Value &root) {
    Fields in(decoding, root);
    // The number itself is already known from decode_store(), so the result is dropped; the call
    // is made for the checks of the typed reading.
    in.u8("version");
    ProfileStore store;
    store.identities = in.list_or_empty("identities", read_identity);
    store.profiles = in.list("profiles", read_profile);
    return store;
}

// nlohmann's exception text without its "[json.exception.type_error.316] " tag.
std::string without_tag(const std::string &what) {
    // For example, "[json.exception.type_error.316] invalid UTF-8 byte" becomes "invalid UTF-8
    // byte". Text that has no such tag, or no "] " after the bracket, is returned whole.
    if (what.starts_with("[")) {
        auto end = what.find("] ");
        if (end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

}  // namespace

// Failures come in a fixed order: text that does not parse, then a missing version, then an
// unsupported one, then errors in the members. A file with an unknown version is therefore refused
// before its records are looked at.
Result<ProfileStore> decode_store(std::string_view text) {
    auto document = json::Document::parse(text);
    if (!document) return fail(messages::invalid(document.error()));
    const Value &root = document->root();

    // The version is looked up leniently (the last member of that name), as a plain JSON reading would;
    // the typed reading of version 4 then refuses a repeated one.
    const Value *version_member = root.is_object() ? root.last("version") : nullptr;
    // A root that is not an object, an absent version and one that as_u64() cannot give as a
    // number all end in the same "missing version" message.
    const auto version = version_member ? version_member->as_u64() : std::nullopt;
    if (!version) return fail(std::string(messages::kMissingVersion));

    Decoding decoding(*document);
    ProfileStore store;
    // Switches on the full 64-bit number: 260 is reported as unsupported, whereas narrowing it to
    // eight bits first would make it 4.
    switch (*version) {
        case 1:
        case 2: store = read_legacy_store(decoding, root); break;
        case 3: store = read_version_three_store(decoding, root); break;
        case 4: store = read_store(decoding, root); break;
        default: return fail(messages::unsupported_version(*version));
    }
    // Must come after the switch, since the readers return a partly filled store when a member is
    // wrong.
    if (!decoding.ok()) return fail(messages::invalid(decoding.error()));
    return store;
}

Result<std::string> encode_store(const ProfileStore &store) {
    try {
        // With the strict handler dump() throws on a string that is not valid UTF-8, so bad bytes
        // become an error here and are not silently replaced in the saved file.
        return to_json(store).dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict) + "\n";
    } catch (const std::exception &error) {
        return fail(messages::could_not_encode(without_tag(error.what())));
    }
}

}  // namespace quorix::profiles
