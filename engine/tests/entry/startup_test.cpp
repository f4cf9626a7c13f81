// Start-up of the real engine: which database it opens, what it says on standard error, where it puts
// recordings, and how it ends when the store cannot be opened.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace veska::test;
using quorix::testing::read_bytes;

const std::string kInMemoryNotice =
    "veska-engine: no --db given; using in-memory store (meetings are not durable)\n";

// Spawns the engine with the test's own TMPDIR and working directory, and no database or models variable
// unless the test sets one.
SpawnOptions engine_options(const fs::path &dir, std::vector<std::string> args = {}) {
    SpawnOptions options;
    options.args = std::move(args);
    options.working_dir = dir;
    // The in-memory cases need VESKA_ENGINE_DB to be absent, and nullopt says so; an empty string
    // is a different state, which the "an empty variable" case sets. TMPDIR and the working
    // directory are the same directory, so a relative database path and the private recordings
    // directory both show up where the test looks. A test that wants a database variable
    // overwrites the entry after this call.
    options.env = {{"TMPDIR", dir.string()}, {"VESKA_ENGINE_DB", std::nullopt}, {"VESKA_ENGINE_MODELS", std::nullopt}};
    return options;
}

// A path that cannot be read gives 0, which never equals 0700, so a missing directory fails the
// comparison. The mask drops the file type but keeps the setuid, setgid and sticky bits, so a
// directory with mode 02700 would fail as well.
unsigned mode_of(const fs::path &path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Looks only at direct children of `tmpdir`. Searching backwards from position 0 can match nowhere
// but at the start, so this is a prefix test.
std::vector<fs::path> private_recording_dirs(const fs::path &tmpdir) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(tmpdir))
        if (entry.path().filename().string().rfind("veska-engine-recordings-", 0) == 0) found.push_back(entry.path());
    return found;
}

TEST(Startup, WithoutADatabaseTheEngineServesAPrivateInMemoryStore) {
    TempDir dir;
    auto engine = start_engine(engine_options(dir.path()));
    ASSERT_TRUE(engine);

    // The recordings go to a fresh directory of this engine's own in TMPDIR, closed to everyone else.
    auto dirs = private_recording_dirs(dir.path());
    // These checks must run while the engine lives, because the directory is gone once it has
    // ended.
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dirs[0]));
    EXPECT_EQ(mode_of(dirs[0]), 0700u);
    // Compares lengths only: the 24 characters of the prefix plus six more, whatever those six
    // are.
    EXPECT_EQ(dirs[0].filename().string().size(), std::string("veska-engine-recordings-XXXXXX").size());

    EXPECT_EQ(ask(*engine, request("l", "meeting.list")), ok_reply("l", "[]"));

    // Equality with the whole text also rules out any further line on standard error.
    EXPECT_EQ(end_normally(*engine), kInMemoryNotice);
    EXPECT_TRUE(private_recording_dirs(dir.path()).empty()) << "an empty private directory goes with the engine";
    EXPECT_FALSE(fs::exists(dir / "recordings"));
}

TEST(Startup, TheDatabaseComesFromTheFirstDbOptionElseTheEnvironment) {
    struct Case {
        const char *name;
        std::vector<std::string> args;             // "{dir}/" is prefixed to arguments ending in .sqlite
        std::optional<std::string> env;            // VESKA_ENGINE_DB, same prefixing
        std::optional<std::string> opened;         // the file created, or nullopt for the in-memory store
    };
    // With "--db" as the last argument no value follows, so the environment decides. In {"--db",
    // "--db"} the first takes the second as its value and a file of that name appears in the
    // working directory. An empty first value hands over to the environment; the later b.sqlite is
    // not tried.
    const Case cases[] = {
        {"--db", {"--db", "a.sqlite"}, std::nullopt, "a.sqlite"},
        {"the option before the environment", {"--db", "a.sqlite"}, "env.sqlite", "a.sqlite"},
        {"the first of two --db", {"--db", "a.sqlite", "--db", "b.sqlite"}, std::nullopt, "a.sqlite"},
        {"--db as the last argument", {"--models", "m", "--db"}, "env.sqlite", "env.sqlite"},
        {"the first --db last, a second before it", {"--db", "--db"}, "env.sqlite", "--db"},
        {"an empty --db", {"--db", "", "--db", "b.sqlite"}, "env.sqlite", "env.sqlite"},
        {"an empty variable", {}, "", std::nullopt},
        {"no equals form", {"--db=a.sqlite"}, std::nullopt, std::nullopt},
        {"no short form", {"-d", "a.sqlite"}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that a file left by an earlier one cannot count as
        // opened.
        TempDir dir;
        auto in_dir = [&](const std::string &name) {
            return name.ends_with(".sqlite") ? (dir / name).string() : name;
        };
        std::vector<std::string> args;
        for (const std::string &arg : c.args) args.push_back(in_dir(arg));
        SpawnOptions options = engine_options(dir.path(), args);
        // An empty string is still set, which makes a variable that exists but is empty; only
        // nullopt leaves it out.
        if (c.env) options.env["VESKA_ENGINE_DB"] = in_dir(*c.env);

        auto engine = start_engine(options);
        ASSERT_TRUE(engine);
        std::string stderr_text = end_normally(*engine);

        // Every candidate is checked, not just the expected one, so opening a second file fails
        // too: with two --db options a.sqlite must exist and b.sqlite must not.
        for (const char *name : {"a.sqlite", "b.sqlite", "env.sqlite", "--db"}) {
            bool expected = c.opened && *c.opened == name;
            EXPECT_EQ(fs::exists(dir / name), expected) << name;
        }
        EXPECT_EQ(stderr_text, c.opened ? "" : kInMemoryNotice);
    }
}

TEST(Startup, RecordingsLieBesideTheDatabaseInAPrivateDirectory) {
    TempDir dir;
    fs::create_directory(dir / "store");
    struct Case {
        const char *name;
        std::string db;
        fs::path recordings;
    };
    // Both cases run in the same `dir`. The relative name resolves against the working directory,
    // while the absolute one leads into `store`, so the two expected directories differ.
    const Case cases[] = {
        {"a bare file name: the working directory", "veska.sqlite", dir / "recordings"},
        {"an absolute path", (dir / "store" / "x.sqlite").string(), dir / "store" / "recordings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = start_engine(engine_options(dir.path(), {"--db", c.db}));
        ASSERT_TRUE(engine);
        EXPECT_TRUE(fs::is_directory(c.recordings));
        EXPECT_EQ(mode_of(c.recordings), 0700u);
        EXPECT_EQ(end_normally(*engine), "");
    }
    EXPECT_TRUE(fs::exists(dir / "veska.sqlite"));
    // TMPDIR is this same directory, so a private recordings directory made in spite of the
    // database would be found here.
    EXPECT_TRUE(private_recording_dirs(dir.path()).empty());
}

TEST(Startup, ADatabaseThatCannotBeOpenedEndsTheEngineBeforeAnythingElse) {
    TempDir dir;
    // The path exists but is a directory, which SQLite cannot open as a database file.
    fs::create_directory(dir / "a-directory");
    const std::string db = (dir / "a-directory").string();
    auto engine = spawn_engine(engine_options(dir.path(), {"--db", db}));
    ASSERT_TRUE(engine);
    EXPECT_EQ(end_in_failure(*engine), "veska-engine: cannot open db " + db + ": sqlite: unable to open database file\n");
    // The parent of the database path is `dir`, so this is where recordings would lie; their
    // absence shows that the open comes first.
    EXPECT_FALSE(fs::exists(dir / "recordings"));
}

TEST(Startup, ADatabaseOfAnotherSchemaVersionIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const fs::path db = dir / "veska.sqlite";
    {
        // The block closes the raw connection before the file is read, so the bytes taken below
        // are its final state.
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                               "INSERT INTO meta VALUES ('schema_version', '2');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    const std::string before = read_bytes(db);
    // Guards the later comparison: two empty reads would be equal and prove nothing.
    ASSERT_FALSE(before.empty());

    auto engine = spawn_engine(engine_options(dir.path(), {"--db", db.string()}));
    ASSERT_TRUE(engine);
    EXPECT_EQ(end_in_failure(*engine),
              "veska-engine: cannot open db " + db.string() + ": schema version mismatch: file 2, engine 1\n");
    EXPECT_EQ(read_bytes(db), before);
    // SQLite keeps its write-ahead log, shared memory and rollback journal in files beside the
    // database, so equal bytes in the main file would not reveal them.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(db.string() + suffix)) << suffix;
    EXPECT_FALSE(fs::exists(dir / "recordings"));
}

}  // namespace
