/*
 * Runs the permission patch upgrade against temporary home folders and checks the bytes left on
 * disk. Each test prepares the patch path under a home, calls the upgrade with the home's root,
 * and then looks at the result and at that same path. The outcomes covered are a rewrite to the
 * golden text, no write when there is nothing to change, and an error that leaves the saved file
 * as it was.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/messages.h"
#include "runtime/permission_patch.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

const fs::path kData = fs::path(QUORIX_TEST_DATA_DIR) / "runtime" / "patch";

fs::path patch_in(const TempDir &home) { return home / "profiles" / "quorix-web" / "brisel.patch.yml"; }

void save_patch(const TempDir &home, const std::string &text) {
    fs::create_directories(patch_in(home).parent_path());
    write_bytes(patch_in(home), text);
}

TEST(PermissionPatch, UpgradesSavedPatchesLikeTheGoldenFiles) {
    for (const char *name : {"renamed", "two-missing", "scope-line-before-next-entry", "provider-last"}) {
        TempDir home;
        save_patch(home, read_bytes(kData / (std::string(name) + ".yml")));
        auto upgraded = upgrade_quorix_permission_patch(home.path());
        ASSERT_TRUE(upgraded.ok()) << name << ": " << upgraded.error();
        EXPECT_EQ(read_bytes(patch_in(home)), read_bytes(kData / (std::string(name) + ".upgraded.yml"))) << name;
        // The rewritten file has to end up readable and writable by its owner alone.
        EXPECT_EQ(testing::file_mode(patch_in(home)), 0600u) << name;
    }
}

TEST(PermissionPatch, MissingOrCurrentPatchIsNotWritten) {
    TempDir home;
    ASSERT_TRUE(upgrade_quorix_permission_patch(home.path()).ok());
    // With no patch saved the upgrade succeeds and leaves the home empty, without even the
    // profiles folder.
    EXPECT_TRUE(fs::is_empty(home.path()));

    save_patch(home, read_bytes(kData / "renamed.upgraded.yml"));
    // Backdating by a day exposes a needless rewrite: even a write of identical bytes would move
    // the time to now and fail the comparison below.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(patch_in(home), old_time);
    ASSERT_TRUE(upgrade_quorix_permission_patch(home.path()).ok());
    EXPECT_EQ(fs::last_write_time(patch_in(home)), old_time);
}

TEST(PermissionPatch, RefusedPatchesStayByteForByte) {
    const struct {
        const char *name;
        std::string patch;
        std::string_view error;
    } cases[] = {
        {"no provider, old name", "- id: quorix-other\n  value: !!js \"process.env.QUORIX_READ_SCOPES\"\n",
         messages::kNoPermissionProvider},
        {"no grantedScopes in the provider",
         "- id: quorix-permission-provider\n  options:\n    title: x\n- id: quorix-other\n    grantedScopes: []\n",
         messages::kNoGrantedScopes},
        {"grantedScopes ends the file", "- id: quorix-permission-provider\n  options:\n    grantedScopes: []",
         messages::kIncompleteGrantedScopes},
    };
    for (const auto &c : cases) {
        TempDir home;
        save_patch(home, c.patch);
        auto upgraded = upgrade_quorix_permission_patch(home.path());
        ASSERT_FALSE(upgraded.ok()) << c.name;
        EXPECT_EQ(upgraded.error(), c.error) << c.name;
        EXPECT_EQ(read_bytes(patch_in(home)), c.patch) << c.name;
    }

    TempDir home;
    // A folder at the patch's own path exists but cannot be read as a file, so the read itself
    // fails instead of the patch counting as missing.
    fs::create_directories(patch_in(home));
    auto unreadable = upgrade_quorix_permission_patch(home.path());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), messages::could_not_read_patch("Is a directory"));
}

}  // namespace
}  // namespace quorix::runtime
