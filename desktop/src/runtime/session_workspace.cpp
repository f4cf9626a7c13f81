/*
 * Prepares the folder a profile's runtime runs in and the registry file that lists it. The folders
 * are made first, then an existing registry is read and judged: one with rows is kept, an empty
 * one is seeded like a missing one, and anything else stops the launch. The seed is built from the
 * profile's id and label, the resolved folder and one timestamp, and is written atomically.
 */
#include "runtime/session_workspace.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <system_error>

#include <date/date.h>
#include <openssl/evp.h>

#include "json/document.h"
#include "atomic_file/atomic_file.h"
#include "runtime/atomic_write.h"
#include "runtime/messages.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;

// The value at a path of member names, each step taking the member as a lenient parser would (the last of
// duplicates); nullptr when a step is missing or not an object.
const json::Value *at(const json::Value &root, std::initializer_list<std::string_view> names) {
    const json::Value *value = &root;
    for (std::string_view name : names) {
        // Checked before each step, so a scalar or array in the middle of a path gives nullptr.
        // The value finally returned may have any type, which the callers test themselves.
        if (!value->is_object()) return nullptr;
        value = value->last(name);
        if (value == nullptr) return nullptr;
    }
    return value;
}

nlohmann::json seeded_registry(const std::string &id, const fs::path &session, const std::string &title,
                               const std::string &time) {
    // The id stands both in the global list and as the key of the table row; the two must stay
    // equal for the list to refer to the row.
    return {
        {"global", {{"archivedSessionIds", nlohmann::json::array()},
                    {"initialized", true},
                    {"workspaceIds", nlohmann::json::array({id})}}},
        {"tables", {{"workspaces", {{id, {{"createdAt", time},
                                          {"path", session.string()},
                                          {"sessionIds", nlohmann::json::array()},
                                          {"title", title},
                                          {"updatedAt", time}}}}}}},
        {"unit", {{"name", "workspace"}, {"version", 2}}},
    };
}

// An empty path or a bare root has no parent; a bare folder name has the current folder.
bool has_parent(const fs::path &path) {
    return !path.empty() && !(path.has_root_path() && path.relative_path().empty());
}

}  // namespace

// One filled list is enough, whatever the unit or version says. This is not the opposite of the
// emptiness test below: "{}" fails both, and that gap is what the launch refuses.
bool workspace_registry_has_rows(const json::Value &registry) {
    if (const auto *ids = at(registry, {"global", "workspaceIds"}); ids && ids->is_array() && !ids->items().empty())
        return true;
    const auto *rows = at(registry, {"tables", "workspaces"});
    return rows && rows->is_object() && !rows->members().empty();
}

bool workspace_registry_is_empty(const json::Value &registry) {
    const auto *name = at(registry, {"unit", "name"});
    const auto *version = at(registry, {"unit", "version"});
    const auto *ids = at(registry, {"global", "workspaceIds"});
    const auto *rows = at(registry, {"tables", "workspaces"});
    return name && name->as_string() && *name->as_string() == "workspace" && version && version->as_u64() == 2u &&
           ids && ids->is_array() && ids->items().empty() && rows && rows->is_object() && rows->members().empty();
}

// Depends on the profile id alone, so seeding again for the same profile gives the same id. Eight
// bytes make 16 hex digits, 31 characters with the prefix.
std::string workspace_id(std::string_view profile_id) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(profile_id.data(), profile_id.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string out = "quorix-profile-";
    // Two digits and the terminating NUL.
    char hex[3];
    for (std::size_t i = 0; i < 8; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

std::string seeding_time(profiles::Instant at) {
    std::string out = date::format("%FT%T", at.seconds);
    const auto nanoseconds = at.nanoseconds;
    if (nanoseconds != 0) {
        // Room for the dot, nine digits and the NUL.
        char fraction[11];
        std::snprintf(fraction, sizeof fraction, ".%09d", static_cast<int>(nanoseconds));
        // 120000000 ns is whole milliseconds and gives ".120"; 1500000 ns is whole microseconds
        // and gives ".001500"; 1500 ns needs all nine, ".000001500". The extra character appended
        // below is the dot.
        const std::size_t digits = nanoseconds % 1000000 == 0 ? 3 : nanoseconds % 1000 == 0 ? 6 : 9;
        out.append(fraction, digits + 1);
    }
    return out + "+00:00";
}

Result<fs::path> ensure_session_workspace(const fs::path &runtime_home, const profiles::DesktopProfile &profile,
                                          profiles::Instant now) {
    if (!has_parent(runtime_home)) return fail(std::string(messages::kHomeHasNoParent));
    // A home of "profiles/p1/qelm" gives "profiles/p1/session-workspace", outside the runtime's
    // own home.
    const fs::path session = runtime_home.parent_path() / "session-workspace";
    std::error_code error;
    fs::create_directories(session, error);
    if (error) return fail(messages::could_not_create_session_workspace(error.message()));
    // canonical() needs an existing path, so it follows the creation. The resolved form goes both
    // into the registry and back to the caller as the working directory, which keeps the two
    // identical.
    const fs::path canonical = fs::canonical(session, error);
    if (error) return fail(messages::could_not_resolve_session_workspace(error.message()));
    const fs::path storages = runtime_home / "storages";
    fs::create_directories(storages, error);
    if (error) return fail(messages::could_not_create_session_storage(error.message()));

    const fs::path registry_path = storages / "workspace.json";
    auto text = atomic_file::read_text(registry_path);
    // A failed read must not pass for a missing file, or the seeding below would replace a
    // registry that exists.
    if (!text) return fail(messages::could_not_read_registry(text.error()));
    if (*text) {
        auto registry = json::Document::parse(**text);
        if (!registry) return fail(messages::invalid_registry(registry.error()));
        // Rows are looked for first, so a registry in use is accepted even when its unit or
        // version differs from the seeded one. A workspace label changed later is therefore not
        // written into it.
        if (workspace_registry_has_rows(registry->root())) return canonical;
        if (!workspace_registry_is_empty(registry->root())) return fail(std::string(messages::kUnsupportedRegistry));
    }

    const std::string time = seeding_time(now);
    auto written = write_json_atomic(
        registry_path, seeded_registry(workspace_id(profile.id), canonical, profile.workspace_label, time));
    if (!written) return fail(written.error());
    return canonical;
}

}  // namespace quorix::runtime
