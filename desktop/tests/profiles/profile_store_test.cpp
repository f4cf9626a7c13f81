// The profile store file: loading every version and its faults, the exact text of a save, failed saves, and
// edits made at the same time from two threads.
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "profiles/messages.h"
#include "profiles/profiles.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace quorix::profiles;
using quorix::testing::read_bytes;
using quorix::testing::TempDir;
using quorix::testing::write_bytes;

namespace {

// These files are the expected data themselves, so a test that saves works on a copy in its own
// folder.
const fs::path kData = fs::path(QUORIX_TEST_DATA_DIR) / "profiles";

// A valid version-4 profile and identity on one line, for cases that change one member.
const std::string kProfile =
    R"({"id":"p","workspaceId":"w","workspaceSlug":"s","workspaceLabel":"L","userId":"u","userLabel":"U",)"
    R"("vertical":"v","role":"r","scopes":[],"permissionKeys":[],"permissionAllowAll":false,)"
    R"("entitlementCatalogVersion":1,"entitlementKeys":[],"experienceGroups":[],)"
    R"("expiresAt":"2030-01-01T00:00:00Z","apiBase":"https://a"})";
const std::string kIdentity =
    R"({"userId":"u","userEmail":"e","userLabel":"U","assistantName":"Zuli","locale":"en","enabled":true,)"
    R"("memoryEnabled":true,"memoryPaused":false,"onboardingState":"done","memoryCount":3,)"
    R"("expiresAt":"2030-01-01T00:00:00Z","apiBase":"https://a"})";

// Changes the first match only. The expectation makes a case fail when its pattern no longer
// occurs in the sample, where it would otherwise test the unchanged text.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The whole store stays on one line in a fixed order, because the load cases expect exact columns.
// Any change of length here or in the samples above moves those columns.
std::string store_with(const std::string &profile, const std::string &identities = "[]") {
    return R"({"version":4,"identities":)" + identities + R"(,"profiles":[)" + profile + "]}";
}

DesktopProfile profile(std::string id, std::string label) {
    DesktopProfile p;
    p.id = std::move(id);
    p.workspace_label = std::move(label);
    p.expires_at = "2030-01-01T00:00:00Z";
    return p;
}

TEST(ProfileStoreLoad, AnswersEachFileWithItsResult) {
    struct Case {
        const char *name;
        std::string text;
        std::string error;  // empty: loads
    };
    // A wrong or repeated value is located at its last character, a missing member at the closing
    // brace of its object: in {"version":4} the brace is column 13, and in the null identities
    // case the null ends at column 30. Only a whole number from 0 up counts as a version, so 4.0,
    // 4e0 and -1 read as missing. The version is judged before the rest, so 255 is refused as
    // unsupported although that text has no profiles either. Versions 256 and 18446744073709551615
    // must come back unshortened.
    const Case cases[] = {
        {"empty file", "",
         messages::invalid("syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
                           "literal at line 1 column 0")},
        {"not JSON on line 2", "{\n  nope}", messages::invalid("syntax error while parsing object key - invalid literal; last read: '{<U+000A>  no'; expected string literal at line 2 column 4")},
        {"trailing text", R"({"version":4,"profiles":[]} x)",
         messages::invalid("syntax error while parsing value - invalid literal; last read: '\"profiles\":[]} x'; expected "
                           "end of input at line 1 column 29")},
        {"empty object", "{}", std::string(messages::kMissingVersion)},
        {"top-level array", "[]", std::string(messages::kMissingVersion)},
        {"version a string", R"({"version":"4","profiles":[]})", std::string(messages::kMissingVersion)},
        {"version 4.0", R"({"version":4.0,"profiles":[]})", std::string(messages::kMissingVersion)},
        {"version 4e0", R"({"version":4e0,"profiles":[]})", std::string(messages::kMissingVersion)},
        {"version -1", R"({"version":-1,"profiles":[]})", std::string(messages::kMissingVersion)},
        {"version null", R"({"version":null,"profiles":[]})", std::string(messages::kMissingVersion)},
        {"version 0", R"({"version":0,"profiles":[]})", messages::unsupported_version(0)},
        {"version 5", R"({"version":5,"profiles":[]})", messages::unsupported_version(5)},
        {"version 255", R"({"version":255})", messages::unsupported_version(255)},
        {"version 256", R"({"version":256})", messages::unsupported_version(256)},
        {"largest version", R"({"version":18446744073709551615})", "Unsupported desktop profile version 18446744073709551615"},
        {"no profiles", R"({"version":4})", messages::invalid("missing field `profiles` at line 1 column 13")},
        {"no identities", R"({"version":4,"profiles":[]})", ""},
        {"identities null", R"({"version":4,"identities":null,"profiles":[]})",
         messages::invalid("invalid type: null, expected a list at line 1 column 30")},
        {"duplicate id", R"({"version":4,"profiles":[{"id":"a","id":"b"}]})",
         messages::invalid("duplicate field `id` at line 1 column 43")},
        {"duplicate version", R"({"version":4,"version":4,"profiles":[]})",
         messages::invalid("duplicate field `version` at line 1 column 24")},
        {"missing member", store_with(replaced(kProfile, R"("role":"r",)", "")),
         messages::invalid("missing field `role` at line 1 column 343")},
        {"catalogue version 256", store_with(replaced(kProfile, R"(Version":1)", R"(Version":256)")),
         messages::invalid("invalid value: integer `256`, expected an integer from 0 to 255 at line 1 column 255")},
        {"catalogue version -1", store_with(replaced(kProfile, R"(Version":1)", R"(Version":-1)")),
         messages::invalid("invalid value: integer `-1`, expected an integer from 0 to 255 at line 1 column 254")},
        {"memory count -1", store_with("", "[" + replaced(kIdentity, R"("memoryCount":3)", R"("memoryCount":-1)") + "]"),
         messages::invalid("invalid value: integer `-1`, expected an integer from 0 to 4294967295 at line 1 column 208")},
        {"null label", store_with(replaced(kProfile, R"("userLabel":"U")", R"("userLabel":null)")),
         messages::invalid("invalid type: null, expected a string at line 1 column 139")},
        {"number in scopes", store_with(replaced(kProfile, R"("scopes":[])", R"("scopes":["a",7])")),
         messages::invalid("invalid type: integer `7`, expected a string at line 1 column 180")},
        {"flag as text", store_with(replaced(kProfile, R"(AllowAll":false)", R"(AllowAll":"no")")),
         messages::invalid("invalid type: a string, expected a boolean at line 1 column 222")},
        {"identity without e-mail", store_with("", "[" + replaced(kIdentity, R"("userEmail":"e",)", "") + "]"),
         messages::invalid("missing field `userEmail` at line 1 column 249")},
        {"null capture mode", store_with("", "[" + replaced(kIdentity, R"("memoryPaused")", R"("memoryCaptureMode":null,"memoryPaused")") + "]"),
         messages::invalid("invalid type: null, expected a string at line 1 column 170")},
        {"legacy profile missing apiBase", R"({"version":2,"profiles":[{"id":"a"}]})",
         messages::invalid("missing field `workspaceId` at line 1 column 35")},
    };
    TempDir dir;
    const fs::path path = dir / "profiles.json";
    for (const auto &c : cases) {
        write_bytes(path, c.text);
        auto loaded = ProfileStore::load(path);
        if (c.error.empty()) {
            // The error text is asked for only when the load failed, since a loaded result holds
            // none.
            EXPECT_TRUE(loaded.ok()) << c.name << ": " << (loaded.ok() ? "" : loaded.error());
        } else {
            ASSERT_FALSE(loaded.ok()) << c.name;
            EXPECT_EQ(loaded.error(), c.error) << c.name;
        }
    }
}

TEST(ProfileStoreLoad, MissingFileIsAnEmptyStoreAndUnreadableOnesFail) {
    TempDir dir;
    // Neither the file nor its folder exists, and both count as a first start with nothing stored.
    auto missing = ProfileStore::load(dir / "absent" / "profiles.json");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, ProfileStore{});
    EXPECT_FALSE(fs::exists(dir / "absent"));  // loading never writes

    fs::create_directory(dir / "folder.json");
    auto folder = ProfileStore::load(dir / "folder.json");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), messages::could_not_read("Is a directory"));

    // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows. The text is refused as
    // unreadable, not as invalid JSON, although its structure is fine.
    write_bytes(dir / "latin1.json", "{\"version\":4,\"profiles\":[],\"x\":\"caf\xe9\"}");
    auto latin1 = ProfileStore::load(dir / "latin1.json");
    ASSERT_FALSE(latin1.ok());
    EXPECT_EQ(latin1.error(), messages::could_not_read("the file is not valid UTF-8"));
}

TEST(ProfileStoreLoad, VersionOneProfilesMustBeConnectedAgain) {
    // Read before the load, so the comparison at the end shows that loading an old version does
    // not rewrite its file.
    const auto original = read_bytes(kData / "version-1.json");
    auto store = ProfileStore::load(kData / "version-1.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_TRUE(store->identities.empty());
    ASSERT_EQ(store->profiles.size(), 1u);
    const DesktopProfile &p = store->profiles[0];
    EXPECT_EQ(p.id, "acme-travel-ba7816bf");  // kept, so its tokens are found again
    EXPECT_EQ(p.workspace_id, "ws-1");
    EXPECT_EQ(p.workspace_slug, "acme-travel");
    EXPECT_EQ(p.workspace_label, "Acme Travel");
    EXPECT_EQ(p.user_id, "abc");
    EXPECT_EQ(p.user_label, "Ana");
    EXPECT_EQ(p.vertical, "travel");
    EXPECT_EQ(p.role, "owner");
    EXPECT_EQ(p.api_base, "https://api.quorix.example");
    EXPECT_EQ(p.user_email, "");
    EXPECT_TRUE(p.scopes.empty());
    EXPECT_TRUE(p.permission_keys.empty());
    EXPECT_FALSE(p.permission_allow_all);
    EXPECT_EQ(p.entitlement_catalog_version, 1);
    EXPECT_TRUE(p.entitlement_keys.empty());
    EXPECT_EQ(p.experience_groups, std::vector<std::string>{"workspace"});
    EXPECT_EQ(p.expires_at, "1970-01-01T00:00:00Z");
    EXPECT_FALSE(p.refresh_expires_at);
    // The 1970 expiry is a valid instant long past, so the check answers "not current" rather than
    // failing, and the profile is treated as expired.
    auto current = p.credential_is_current();
    ASSERT_TRUE(current.ok());
    EXPECT_FALSE(*current);
    EXPECT_EQ(read_bytes(kData / "version-1.json"), original);
}

TEST(ProfileStoreLoad, VersionThreeKeepsProfilesInFileOrderAndHasNoIdentities) {
    auto store = ProfileStore::load(kData / "version-3.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_TRUE(store->identities.empty());
    ASSERT_EQ(store->profiles.size(), 2u);
    // Beta stays before Alpha: loading keeps the order of the file, and sorting by label happens
    // only when a profile is inserted or replaced.
    EXPECT_EQ(store->profiles[0].workspace_label, "Beta");
    EXPECT_EQ(store->profiles[1].workspace_label, "Alpha");
    EXPECT_EQ(store->profiles[0].scopes, std::vector<std::string>{"s"});
    EXPECT_FALSE(store->profiles[1].refresh_expires_at);
}

TEST(ProfileStoreSave, WritesTheExactLayoutWithMode0600InANewFolder) {
    auto store = ProfileStore::load(kData / "version-4.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->identities[0].memory_capture_mode, "review");
    EXPECT_FALSE(store->identities[0].preferred_name);
    // The largest count an unsigned 32-bit field holds; it has to pass through load and save
    // without wrapping or turning negative.
    EXPECT_EQ(store->identities[0].memory_count, 4294967295u);
    EXPECT_FALSE(store->profiles[1].refresh_expires_at);

    TempDir dir;
    // Two folder levels are missing, so the save has to create the whole chain.
    const fs::path path = dir / "new" / "nested" / "profiles.json";
    ASSERT_TRUE(store->save(path).ok());
    // Compared byte for byte, so a change to member order, indentation or escaping also needs a
    // new expected file.
    EXPECT_EQ(read_bytes(path), read_bytes(kData / "version-4.saved.json"));
    // Tested for equality, so any right for the group or others fails as well.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The store is the only entry in the folder, which shows that the temporary file it was staged
    // in is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    auto again = ProfileStore::load(path);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *store);
}

TEST(ProfileStoreSave, EmptyStoreAndOlderVersionsAreWrittenAsVersionFour) {
    TempDir dir;
    ASSERT_TRUE(ProfileStore{}.save(dir / "profiles.json").ok());
    EXPECT_EQ(read_bytes(dir / "profiles.json"), "{\n  \"version\": 4,\n  \"identities\": [],\n  \"profiles\": []\n}\n");

    // Copied first, because the save below overwrites the file it was loaded from.
    fs::copy_file(kData / "version-3.json", dir / "old.json");
    auto old = ProfileStore::load(dir / "old.json");
    ASSERT_TRUE(old.ok());
    ASSERT_TRUE(old->save(dir / "old.json").ok());
    auto reloaded = ProfileStore::load(dir / "old.json");
    ASSERT_TRUE(reloaded.ok());
    // Moving to version 4 changes the layout of the file but nothing in the records.
    EXPECT_EQ(*reloaded, *old);
    EXPECT_TRUE(read_bytes(dir / "old.json").starts_with("{\n  \"version\": 4,\n  \"identities\": [],\n"));
}

TEST(ProfileStoreSave, RefusesToStageOverALeftoverOfThisProcess) {
    TempDir dir;
    const fs::path path = dir / "profiles.json";
    write_bytes(path, "old");
    // A save is staged beside its target under the target's name, the process id and ".tmp"; for
    // process 1234 that is profiles.json.1234.tmp. The test has to build the same name, or the
    // save would not meet the leftover.
    const fs::path leftover = dir / ("profiles.json." + std::to_string(::getpid()) + ".tmp");
    write_bytes(leftover, "someone else's");

    // The staging file must be created new. An existing one makes the save fail before the target
    // is touched, so foreign content is neither overwritten nor moved into place.
    auto saved = ProfileStore{}.save(path);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), messages::could_not_stage("File exists"));
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_EQ(read_bytes(leftover), "someone else's");  // not ours to remove
}

// Lowers the largest file this process may write, so that a write fails halfway like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns the error "File too large" instead.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit goes down. The hard limit stays as saved, because a process without
        // privileges could not raise it again afterwards.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Runs when an assertion leaves the scope early, too. The limit goes back before the signal
    // handler, so there is no moment in which a write over the limit could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    // Holds both limits as they were, and serves as the starting point for the lowered pair.
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(ProfileStoreSave, AFailedSaveLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    ProfileStore bigger;
    // Equal labels are fine here, since entries are told apart by id: p0 to p19 give twenty
    // profiles.
    for (int i = 0; i < 20; ++i) bigger.upsert(profile("p" + std::to_string(i), "Label"));

    {  // the write stops halfway
        const fs::path path = dir / "write" / "profiles.json";
        ASSERT_TRUE(ProfileStore{}.save(path).ok());
        const auto before = read_bytes(path);
        {
            // The limit covers the whole process, so the scope holds little more than the save.
            // The empty store's 57 bytes would fit under 100; twenty profiles do not.
            FileSizeLimit limit(100);
            auto saved = bigger.save(path);
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), messages::could_not_write("File too large"));
        }
        // The old content is intact because the halfway write went to the staging file, and the
        // target is replaced only by the final rename.
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
        // Nothing is left that would block the next save of this process.
        ASSERT_TRUE(bigger.save(path).ok());
        // All twenty are stored now, which also shows that the limit was lifted with its scope.
        EXPECT_EQ(ProfileStore::load(path)->profiles.size(), 20u);
    }
    {  // the rename is refused: a folder stands at the target
        const fs::path path = dir / "commit" / "profiles.json";
        // A file can't be renamed onto a folder, so staging and writing succeed and only the last
        // step fails. The inner folder shows that the save does not clear its target to make room.
        fs::create_directories(path / "inside");
        auto saved = bigger.save(path);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), messages::could_not_commit("Is a directory"));
        EXPECT_TRUE(fs::is_directory(path / "inside"));
        // The one entry is the folder at the target; the staged file was removed after the refused
        // rename.
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST(ProfileStoreSave, FailsBeforeWritingWhenThePathOrTextIsUnusable) {
    TempDir dir;
    write_bytes(dir / "file", "x");
    const ProfileStore empty;
    ProfileStore bad_text;
    bad_text.upsert(profile("p", "caf\xe9 bar"));
    struct Case {
        const char *name;
        fs::path path;
        // A reference, so the stores have to be declared before the cases and outlive them.
        const ProfileStore &store;
        std::string error;
    };
    // In order of how far the save gets: no parent, a folder that can't be made, and text that
    // can't be encoded. The root needs its own check, because std::filesystem gives "/" as the
    // parent of "/", not an empty path. In the label, E9 at index 3 opens a longer sequence, and
    // the space at index 4 can't continue it, so index 4 with 0x20 is reported.
    const Case cases[] = {
        {"root", "/", empty, std::string(messages::kPathHasNoParent)},
        {"empty path", "", empty, std::string(messages::kPathHasNoParent)},
        {"folder under a file", dir / "file" / "sub" / "profiles.json", empty,
         messages::could_not_create_directory("Not a directory")},
        {"text not UTF-8", dir / "bad" / "profiles.json", bad_text,
         messages::could_not_encode("invalid UTF-8 byte at index 4: 0x20")},
    };
    for (const auto &c : cases) {
        auto saved = c.store.save(c.path);
        ASSERT_FALSE(saved.ok()) << c.name;
        EXPECT_EQ(saved.error(), c.error) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir / "bad"));  // the folder is made before encoding, the file never
}

TEST(ProfileStoreUpdate, ConcurrentEditsAreAllKept) {
    TempDir dir;
    const fs::path path = dir / "profiles.json";
    constexpr int kEach = 40;
    // The prefix keeps the ids of the two threads apart, a0 to a39 and b0 to b39, so a missing
    // entry can only be a lost edit and not a replacement.
    auto add_many = [&](const std::string &prefix) {
        for (int i = 0; i < kEach; ++i) {
            // Loading, editing and saving have to be one step for all threads. Otherwise both
            // could load the same store and the later save would drop the other's profile. Two
            // saves at once would also meet at the same staging name, since that depends only on
            // the target and the process id.
            auto updated = ProfileStore::update(path, [&](ProfileStore &store) -> quorix::Status {
                store.upsert(profile(prefix + std::to_string(i), prefix));
                return {};
            });
            // An assertion in this lambda leaves only the lambda, so the thread ends early, both
            // joins still happen, and the final count falls short as well.
            ASSERT_TRUE(updated.ok()) << updated.error();
        }
    };
    std::thread first(add_many, "a");
    std::thread second(add_many, "b");
    first.join();
    second.join();
    auto store = ProfileStore::load(path);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->profiles.size(), 2u * kEach);
}

TEST(ProfileStoreUpdate, AFailedEditSavesNothing) {
    TempDir dir;
    const fs::path path = dir / "profiles.json";
    // The edit changes the store in memory before it fails. That change is thrown away, and the
    // caller gets the edit's error word for word.
    auto updated = ProfileStore::update(path, [](ProfileStore &store) -> quorix::Status {
        store.upsert(profile("p", "L"));
        return quorix::fail("Quorix returned HTTP 500 Internal Server Error");
    });
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error(), "Quorix returned HTTP 500 Internal Server Error");
    EXPECT_FALSE(fs::exists(path));

    write_bytes(path, "{}");
    // This edit would succeed, so the error can only come from the load before it.
    auto broken = ProfileStore::update(path, [](ProfileStore &) -> quorix::Status { return {}; });
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), messages::kMissingVersion);
    EXPECT_EQ(read_bytes(path), "{}");  // a store that does not load is never replaced
}

}  // namespace
