/*
 * Brings a saved runtime profile up to date by editing its text in place: an old scope variable is
 * renamed, and missing provider lines are inserted after grantedScopes. All edits happen in memory
 * and are written at most once at the end, so a failure in between leaves the file as it was. A
 * second run finds nothing to change and writes nothing.
 */
#include "runtime/permission_patch.h"

#include <array>
#include <string>
#include <string_view>

#include "atomic_file/atomic_file.h"
#include "runtime/atomic_write.h"
#include "runtime/messages.h"

namespace quorix::runtime {
namespace {

// The new name does not contain the old one, so a text already renamed is not matched again.
constexpr std::string_view kOldScopes = "process.env.QUORIX_READ_SCOPES";
constexpr std::string_view kNewScopes = "process.env.QUORIX_SCOPES";
constexpr std::string_view kProviderStart = "- id: quorix-permission-provider";
// The leading line feed ties the match to the start of a line, so an indented "- id: " inside the
// provider does not end its entry.
constexpr std::string_view kNextEntry = "\n- id: ";
constexpr std::string_view kScopeLine = "    grantedScopes:";

// `key` is what the entry is searched for; `line` is the full text to insert, with its four-space
// indent and line feed.
struct ProviderLine {
    std::string_view key;
    std::string_view line;
};

// In the order they are inserted.
constexpr std::array<ProviderLine, 5> kProviderLines = {{
    {"permissionKeys:",
     "    permissionKeys: !!js \"(process.env.QUORIX_PERMISSION_KEYS ?? '').split(',').map(value => "
     "value.trim()).filter(Boolean)\"\n"},
    {"permissionAllowAll:", "    permissionAllowAll: !!js \"process.env.QUORIX_PERMISSION_ALLOW_ALL === 'true'\"\n"},
    {"entitlementCatalogVersion:",
     "    entitlementCatalogVersion: !!js \"Number(process.env.QUORIX_ENTITLEMENT_CATALOG_VERSION ?? '1')\"\n"},
    {"entitlementKeys:",
     "    entitlementKeys: !!js \"(process.env.QUORIX_ENTITLEMENT_KEYS ?? '').split(',').map(value => "
     "value.trim()).filter(Boolean)\"\n"},
    {"experienceGroups:",
     "    experienceGroups: !!js \"(process.env.QUORIX_EXPERIENCE_GROUPS ?? '').split(',').map(value => "
     "value.trim()).filter(Boolean)\"\n"},
}};

// Replaces every occurrence of `from`; whether there was one.
bool replace_all(std::string &text, std::string_view from, std::string_view to) {
    bool replaced = false;
    // Searching goes on behind the inserted text, so a replacement that contained `from` could not
    // loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
    return replaced;
}

}  // namespace

Status upgrade_quorix_permission_patch(const std::filesystem::path &runtime_home) {
    const auto path = runtime_home / "profiles" / "quorix-web" / "brisel.patch.yml";
    auto read = atomic_file::read_text(path);
    if (!read) return fail(messages::could_not_read_patch(read.error()));
    if (!*read) return {};
    std::string text = std::move(**read);
    // Has to come before any position is taken, because the new name is shorter and shifts all
    // text after it.
    const bool renamed = replace_all(text, kOldScopes, kNewScopes);

    const std::size_t begin = text.find(kProviderStart);
    if (begin == std::string::npos) return fail(std::string(messages::kNoPermissionProvider));
    const std::size_t next = text.find(kNextEntry, begin + kProviderStart.size());
    const std::size_t end = next == std::string::npos ? text.size() : next;
    // A view into `text`, valid only until the insert below changes the string.
    const std::string_view entry = std::string_view(text).substr(begin, end - begin);

    std::string missing;
    for (const auto &row : kProviderLines)
        if (entry.find(row.key) == std::string_view::npos) missing += row.line;
    // With nothing to insert, the file is written only if the rename changed it.
    if (missing.empty()) return renamed ? write_file_atomic(path, text, messages::kPatchLabel) : Status();

    const std::size_t scope = entry.find(kScopeLine);
    if (scope == std::string_view::npos) return fail(std::string(messages::kNoGrantedScopes));
    // `scope` counts from the start of the entry, so `begin` is added: an entry at 100 with the
    // field at 40 is searched from 140.
    const std::size_t line_feed = text.find('\n', begin + scope);
    if (line_feed == std::string::npos) return fail(std::string(messages::kIncompleteGrantedScopes));
    // All missing lines go in as one block, in table order, straight after the grantedScopes line.
    text.insert(line_feed + 1, missing);
    return write_file_atomic(path, text, messages::kPatchLabel);
}

}  // namespace quorix::runtime
