/*
 * Checks the preparation of a session workspace for a profile: the folder beside the runtime home,
 * and the registry file inside the home that points to it. Tests lay out a home in a temporary
 * folder, call the preparation with a fixed profile and a fixed time, and compare the registry's
 * bytes with a golden file. A missing or empty registry is seeded, one that already has rows is
 * left alone, and other shapes are refused unchanged. The last two tests pin the workspace id and
 * the time text on their own.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <date/date.h>
#include <gtest/gtest.h>

#include "json/document.h"
#include "runtime/messages.h"
#include "runtime/session_workspace.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

const fs::path kGolden = fs::path(QUORIX_TEST_DATA_DIR) / "runtime" / "workspace-registry.seeded.json";

profiles::DesktopProfile acme() {
    profiles::DesktopProfile p;
    p.id = "acme-travel-ba7816bf";
    p.workspace_label = "Acme Travel \u00b7 Ops";
    return p;
}

// An instant is a whole second plus nanoseconds, so this is 05:06:07.12 on 4 March 2025. It is
// fixed because the golden registry was written for one moment.
profiles::Instant seeded_at() {
    return {date::sys_days{date::year{2025} / 3 / 4} + 5h + 6min + 7s, 120000000};
}

// The session path differs on each run, so the golden file holds a placeholder for it. Just the
// first occurrence is replaced, and a golden file without the placeholder makes `replace` throw.
std::string golden_for(const fs::path &session) {
    std::string text = read_bytes(kGolden);
    const std::string placeholder = "@SESSION_WORKSPACE@";
    text.replace(text.find(placeholder), placeholder.size(), session.string());
    return text;
}

// The runtime home as the launch names it, inside this test's folder.
fs::path home_in(const fs::path &root) { return root / "profiles" / "acme-travel-ba7816bf" / "qelm"; }

TEST(SessionWorkspace, FirstLaunchSeedsTheRegistryWithTheCanonicalPath) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The home is named through the link, while the returned path and the one in the registry must
    // go through the real folder.
    auto session = ensure_session_workspace(home_in(dir / "link"), acme(), seeded_at());
    ASSERT_TRUE(session.ok()) << session.error();

    // The temporary folder may itself lie behind a link, so its own path is made canonical before
    // the rest is appended.
    const fs::path expected = fs::canonical(dir.path()) / "real" / "profiles" / "acme-travel-ba7816bf" / "session-workspace";
    EXPECT_EQ(*session, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(read_bytes(home_in(dir / "real") / "storages" / "workspace.json"), golden_for(expected));
}

TEST(SessionWorkspace, RegistryWithRowsIsKeptByteForByte) {
    // One sign of content is enough to keep a registry: an id in the list with an empty table, a
    // table row with an empty list, or an id that is not even a string. The first has version 9
    // and the third no unit, so content is honoured before the shape is judged.
    const char *registries[] = {
        R"({"global":{"workspaceIds":["runtime-own"]},"tables":{"workspaces":{}},"unit":{"name":"x","version":9}})",
        "{ \"global\": {\"workspaceIds\": []},\n \"tables\": {\"workspaces\": {\"w\": {}}} }",
        R"({"global":{"workspaceIds":[1]}})",
    };
    for (const char *registry : registries) {
        TempDir dir;
        const fs::path file = home_in(dir.path()) / "storages" / "workspace.json";
        fs::create_directories(file.parent_path());
        write_bytes(file, registry);
        auto session = ensure_session_workspace(home_in(dir.path()), acme(), seeded_at());
        ASSERT_TRUE(session.ok()) << registry << ": " << session.error();
        EXPECT_EQ(read_bytes(file), registry);
    }
}

// An empty registry has no ids, no workspace rows, and the unit "workspace" with the integer
// version 2; 2.0 is refused. Seeding replaces the whole file, so the extra members are gone
// afterwards. For text that is not JSON the expected message is built from the parser's own error
// for the same bytes.
TEST(SessionWorkspace, EmptyRegistryIsSeededAndOtherShapesRefused) {
    struct Case {
        const char *name;
        std::string registry;
        std::string error;  // empty: seeded
    } cases[] = {
        {"empty shape with extra members",
         R"({"extra":1,"global":{"initialized":false,"workspaceIds":[]},"tables":{"workspaces":{},"x":[]},)"
         R"("unit":{"name":"workspace","version":2}})",
         ""},
        {"empty object", "{}", std::string(messages::kUnsupportedRegistry)},
        {"version 1",
         R"({"global":{"workspaceIds":[]},"tables":{"workspaces":{}},"unit":{"name":"workspace","version":1}})",
         std::string(messages::kUnsupportedRegistry)},
        {"version 2.0",
         R"({"global":{"workspaceIds":[]},"tables":{"workspaces":{}},"unit":{"name":"workspace","version":2.0}})",
         std::string(messages::kUnsupportedRegistry)},
        {"another unit",
         R"({"global":{"workspaceIds":[]},"tables":{"workspaces":{}},"unit":{"name":"session","version":2}})",
         std::string(messages::kUnsupportedRegistry)},
        {"empty file", "", messages::invalid_registry(json::Document::parse("").error())},
        {"not JSON", "{\"a\":", messages::invalid_registry(json::Document::parse("{\"a\":").error())},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const fs::path file = home_in(dir.path()) / "storages" / "workspace.json";
        fs::create_directories(file.parent_path());
        write_bytes(file, c.registry);
        auto session = ensure_session_workspace(home_in(dir.path()), acme(), seeded_at());
        if (c.error.empty()) {
            ASSERT_TRUE(session.ok()) << c.name << ": " << session.error();
            EXPECT_EQ(read_bytes(file), golden_for(*session)) << c.name;
        } else {
            ASSERT_FALSE(session.ok()) << c.name;
            EXPECT_EQ(session.error(), c.error) << c.name;
            EXPECT_EQ(read_bytes(file), c.registry) << c.name;
        }
    }
}

TEST(SessionWorkspace, FolderFailures) {
    TempDir dir;
    // An empty home path has no parent in which the session folder could be made.
    auto no_parent = ensure_session_workspace("", acme(), seeded_at());
    ASSERT_FALSE(no_parent.ok());
    EXPECT_EQ(no_parent.error(), messages::kHomeHasNoParent);

    // A plain file named "profiles" blocks the folders beneath it.
    write_bytes(dir / "profiles", "a file where the folder belongs");
    auto blocked = ensure_session_workspace(home_in(dir.path()), acme(), seeded_at());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), messages::could_not_create_session_workspace("Not a directory"));

    TempDir other;
    // A folder in the registry's place exists but cannot be read as a file, which must be an error
    // and not pass for a first launch.
    fs::create_directories(home_in(other.path()) / "storages" / "workspace.json");
    auto unreadable = ensure_session_workspace(home_in(other.path()), acme(), seeded_at());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), messages::could_not_read_registry("Is a directory"));
}

// The same profile id must give the same workspace id on every launch, and two users of one
// workspace must get different ones.
TEST(SessionWorkspace, WorkspaceIdsComeFromTheProfileId) {
    EXPECT_EQ(workspace_id("acme-travel-ba7816bf"), "quorix-profile-c261da32ca0a7e9e");
    // Two users of one workspace.
    EXPECT_EQ(workspace_id("acme-travel-2cf24dba"), "quorix-profile-3290788acaf8bccb");
    EXPECT_EQ(workspace_id(""), "quorix-profile-e3b0c44298fc1c14");
}

TEST(SessionWorkspace, SeedingTimeShowsTheFewestFractionDigits) {
    const auto second = date::sys_days{date::year{2024} / 2 / 29} + 23h + 59min + 58s;
    // The fraction has 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing. 100000 ns
    // is a tenth of a millisecond, so three digits would drop it and six are written: .000100.
    const struct {
        std::int32_t nanoseconds;
        const char *text;
    } cases[] = {
        {0, "2024-02-29T23:59:58+00:00"},
        {500000000, "2024-02-29T23:59:58.500+00:00"},
        {123000000, "2024-02-29T23:59:58.123+00:00"},
        {100000, "2024-02-29T23:59:58.000100+00:00"},
        {123456000, "2024-02-29T23:59:58.123456+00:00"},
        {1, "2024-02-29T23:59:58.000000001+00:00"},
        {123456789, "2024-02-29T23:59:58.123456789+00:00"},
    };
    for (const auto &c : cases) EXPECT_EQ(seeding_time({second, c.nanoseconds}), c.text);
}

}  // namespace
}  // namespace quorix::runtime
