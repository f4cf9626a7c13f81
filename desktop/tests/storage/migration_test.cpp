// The data folder's location and the one-time move of the older installation's folder.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "storage/messages.h"
#include "storage/storage.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace quorix::storage;
using quorix::testing::read_bytes;
using quorix::testing::TempDir;
using quorix::testing::write_bytes;

namespace {

struct Folders {
    TempDir root;
    fs::path data = root / "ai.quorix.desktop";
    fs::path legacy = root / "ai.quorix.qelm";

    void make_legacy() {
        fs::create_directories(legacy / "conversations");
        write_bytes(legacy / "profiles.json", "old profiles");
        write_bytes(legacy / "conversations" / "1.json", "hello");
    }
};

TEST(Migration, MovesTheOlderFolderWhenItIsTheOnlyOne) {
    Folders f;
    f.make_legacy();
    ASSERT_TRUE(migrate_legacy_storage(f.data).ok());
    EXPECT_FALSE(fs::exists(f.legacy));
    EXPECT_EQ(read_bytes(f.data / "profiles.json"), "old profiles");
    EXPECT_EQ(read_bytes(f.data / "conversations" / "1.json"), "hello");
    ASSERT_TRUE(migrate_legacy_storage(f.data).ok());  // the next start finds the data folder
}

TEST(Migration, LeavesEverythingAloneWhenTheDataFolderIsThereOrNothingIsToMove) {
    struct Case {
        const char *name;
        bool legacy;
        bool data_folder;
        bool data_file;
    };
    const Case cases[] = {
        {"both folders", true, true, false},
        {"neither folder", false, false, false},
        {"a plain file in the data folder's place", true, false, true},
    };
    for (const auto &c : cases) {
        Folders f;
        if (c.legacy) f.make_legacy();
        if (c.data_folder) fs::create_directory(f.data);
        if (c.data_file) write_bytes(f.data, "a file");
        auto migrated = migrate_legacy_storage(f.data);
        EXPECT_TRUE(migrated.ok()) << c.name;
        EXPECT_EQ(fs::exists(f.legacy / "profiles.json"), c.legacy) << c.name;
        EXPECT_EQ(fs::is_directory(f.data), c.data_folder) << c.name;
        if (c.data_folder) {
            EXPECT_TRUE(fs::is_empty(f.data)) << c.name;
        }
        if (c.data_file) {
            EXPECT_EQ(read_bytes(f.data), "a file") << c.name;
        }
        if (!c.legacy && !c.data_folder && !c.data_file) {
            EXPECT_TRUE(fs::is_empty(f.root.path())) << c.name;
        }
    }
}

TEST(Migration, ARefusedRenameFailsWithItsSentenceAndChangesNothing) {
    Folders f;
    f.make_legacy();
    MigrationOptions refusing;
    refusing.rename = [](const fs::path &, const fs::path &) {
        return std::make_error_code(std::errc::permission_denied);
    };
    auto migrated = migrate_legacy_storage(f.data, refusing);
    ASSERT_FALSE(migrated.ok());
    EXPECT_EQ(migrated.error(), messages::could_not_preserve("Permission denied"));
    EXPECT_EQ(migrated.error(), "Could not preserve the existing Quorix profiles and conversations: Permission denied");
    EXPECT_TRUE(fs::exists(f.legacy / "profiles.json"));
    EXPECT_FALSE(fs::exists(f.data));
}

TEST(Migration, APathWithoutParentIsRefusedOnlyWhenTheDataFolderIsMissing) {
    // "/" always exists, so the first check stops there.
    EXPECT_TRUE(migrate_legacy_storage("/").ok());
    auto empty = migrate_legacy_storage("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), messages::kNoParent);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

// The application's data folder and the older meetings application's folder share one root.
TEST(DataDirectory, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char *name;
        const char *xdg_data_home;
        const char *home;
        std::optional<fs::path> root;  // none: neither folder resolves
    };
    const Case cases[] = {
        {"absolute XDG_DATA_HOME", "/srv/data", "/home/ana", fs::path("/srv/data")},
        {"relative XDG_DATA_HOME", "relative/ignored", "/home/ana", fs::path("/home/ana/.local/share")},
        {"empty XDG_DATA_HOME", "", "/home/ana", fs::path("/home/ana/.local/share")},
        {"HOME only", nullptr, "/home/ana", fs::path("/home/ana/.local/share")},
        {"neither", nullptr, nullptr, std::nullopt},
        {"empty HOME", nullptr, "", std::nullopt},
    };
    for (const auto &c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
        ScopedEnv home("HOME", c.home);
        auto data_directory = application_data_directory();
        auto legacy = legacy_meetings_directory();
        if (!c.root) {
            ASSERT_FALSE(data_directory.ok()) << c.name;
            EXPECT_EQ(data_directory.error(), "HOME is not set") << c.name;
            EXPECT_FALSE(legacy) << c.name;
            continue;
        }
        ASSERT_TRUE(data_directory.ok()) << c.name;
        EXPECT_EQ(*data_directory, *c.root / "ai.quorix.desktop") << c.name;
        ASSERT_TRUE(legacy) << c.name;
        EXPECT_EQ(*legacy, *c.root / "ai.quorix.veska") << c.name;
    }
}

}  // namespace
