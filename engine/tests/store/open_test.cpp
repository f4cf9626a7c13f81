// Opening stores: the schema of a new file, the version check that leaves foreign files untouched, paths
// the library cannot use, private in-memory stores, locks held by other connections, and the two
// connections of a recording working on one file.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace {

using namespace store_test;
using veska::store::OpenOptions;
using veska::store::Store;

bool exists(const std::string &path) { return fs::exists(path); }

TEST(StoreOpen, NewFileGetsTheSchemaAndTheVersionRow) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    Store store = open_store(path);

    RawDb raw(path);
    auto objects = raw.query(
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
    std::vector<std::vector<std::string>> expected = {
        {"index", "caption_turns_meeting"}, {"index", "segments_meeting"}, {"table", "caption_turns"},
        {"table", "meetings"},              {"table", "meta"},             {"table", "segments"}};
    EXPECT_EQ(objects, expected);
    EXPECT_EQ(raw.query("SELECT key, value, typeof(value) FROM meta"),
              (std::vector<std::vector<std::string>>{{"schema_version", "1", "text"}}));
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
}

TEST(StoreOpen, ReopeningWritesNothing) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    {
        Store store = open_store(path);
        ASSERT_TRUE(store.create_meeting(meeting("m1")));
    }
    ASSERT_FALSE(exists(path + "-wal")) << "the last connection folds its log into the file when it closes";
    std::string before = file_bytes(path);
    {
        Store again = open_store(path);
        // Anything the second open wrote would sit in the write-ahead log until the store closes.
        ASSERT_TRUE(exists(path + "-wal"));
        EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
        EXPECT_TRUE(again.get_row("m1"));
    }
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(RawDb(path).scalar("SELECT COUNT(*) FROM meta"), "1");
}

TEST(StoreOpen, ForeignSchemaVersionIsRefusedAndTheFileLeftAsItWas) {
    struct Case {
        const char *stored;
        std::int64_t file_version;
    };
    const Case cases[] = {
        {"2", 2},
        {"abc", -1},
        {"0", 0},
        {"99999999999999999999", -1},  // beyond 64 bits: not an integer
        {" 1", -1},
    };
    for (const char *journal : {"DELETE", "WAL"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(journal) + " journal, stored version \"" + c.stored + "\"");
            TempDir dir;
            std::string path = dir.file("meetings.db");
            {
                RawDb raw(path);
                raw.exec(std::string("PRAGMA journal_mode = ") + journal);
                raw.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
                raw.exec("INSERT INTO meta (key, value) VALUES ('schema_version', ?1)", {c.stored});
            }
            std::string before = file_bytes(path);

            auto store = veska::store::open(path);
            ASSERT_FALSE(store);
            ASSERT_TRUE(store.error().is<StoreError::SchemaMismatch>());
            EXPECT_EQ(store.error().text(),
                      "schema version mismatch: file " + std::to_string(c.file_version) + ", engine 1");
            EXPECT_EQ(file_bytes(path), before);
            EXPECT_FALSE(exists(path + "-wal"));
            EXPECT_FALSE(exists(path + "-shm"));
            EXPECT_FALSE(exists(path + "-journal"));
        }
    }
}

TEST(StoreOpen, FileWithoutMetaTableBecomesAStore) {
    TempDir dir;
    std::string path = dir.file("other.db");
    RawDb(path).exec("CREATE TABLE notes (body TEXT)");
    Store store = open_store(path);
    EXPECT_TRUE(store.create_meeting(meeting("m1")));
    EXPECT_EQ(RawDb(path).scalar("SELECT value FROM meta WHERE key = 'schema_version'"), "1");
}

TEST(StoreOpen, UnusablePathsAreDatabaseErrors) {
    TempDir dir;
    std::string text_file = dir.file("notes.txt");
    std::string text = std::string(200, 'x') + "\nnot a database\n" + std::string(4000, 'y');
    std::ofstream(text_file, std::ios::binary) << text;

    const std::string paths[] = {
        std::string("meet\0ings.db", 12),
        dir.file("missing/meetings.db"),
        text_file,
    };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        auto store = veska::store::open(path);
        ASSERT_FALSE(store);
        EXPECT_TRUE(store.error().is<StoreError::Sqlite>());
        EXPECT_EQ(store.error().text().rfind("sqlite: ", 0), 0u) << store.error().text();
    }
    EXPECT_EQ(file_bytes(text_file), text);
    EXPECT_FALSE(exists(dir.file("meet")));
}

TEST(StoreOpen, RelativePathBeginningWithFileIsAFileName) {
    TempDir dir;
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    {
        // Read as a URI this would be a private in-memory database and leave no file.
        Store store = open_store("file:meetings.db?mode=memory");
        EXPECT_TRUE(store.create_meeting(meeting("m1")));
    }
    fs::current_path(previous);
    EXPECT_TRUE(exists(dir.file("file:meetings.db?mode=memory")));
}

TEST(StoreOpen, InMemoryStoresAreApart) {
    Store first = open_store(":memory:");
    Store second = open_store(":memory:");
    ASSERT_TRUE(first.create_meeting(meeting("only-in-first")));
    ASSERT_TRUE(second.create_meeting(meeting("only-in-second")));

    EXPECT_TRUE(first.get_row("only-in-first"));
    EXPECT_EQ(error_text(first.get_row("only-in-second")), "meeting only-in-second not found");
    EXPECT_EQ(error_text(second.get_row("only-in-first")), "meeting only-in-first not found");
    EXPECT_EQ(second.list_meetings(std::nullopt, std::nullopt)->size(), 1u);
}

TEST(StoreOpen, AWriteLockHeldElsewhereFailsAfterTheBusyTimeout) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    const auto timeout = std::chrono::milliseconds(150);
    Store store = open_store(path, OpenOptions{.busy_timeout = timeout});

    RawDb other(path);
    other.exec("BEGIN IMMEDIATE");

    auto started = std::chrono::steady_clock::now();
    auto created = store.create_meeting(meeting("m1"));
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().is<StoreError::Sqlite>());
    EXPECT_EQ(created.error().text(), "sqlite: database is locked");
    EXPECT_GE(waited, timeout);

    // Opening a prepared store writes nothing, so a second connection opens beside the lock at once.
    EXPECT_TRUE(veska::store::open(path, OpenOptions{.busy_timeout = timeout}));

    // A file that is not a store yet is prepared by its first open, which has to write.
    std::string fresh = dir.file("fresh.db");
    RawDb fresh_holder(fresh);
    fresh_holder.exec("PRAGMA journal_mode = WAL");
    fresh_holder.exec("CREATE TABLE placeholder (x)");
    fresh_holder.exec("BEGIN IMMEDIATE");
    started = std::chrono::steady_clock::now();
    auto opened = veska::store::open(fresh, OpenOptions{.busy_timeout = timeout});
    waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "sqlite: database is locked");
    EXPECT_GE(waited, timeout);

    // Once the other connection lets go, the same store writes again.
    other.exec("COMMIT");
    EXPECT_TRUE(store.create_meeting(meeting("m1")));
}

// The recording's two connections: the chunk transcriber appends segments and asks for caption votes on
// its own store while the server thread records caption turns, relabels, reads and finally completes.
TEST(StoreConnections, TwoConnectionsWorkOnOneFile) {
    TempDir dir;
    std::string path = dir.file("meetings.db");
    // This case is about interleaved writers, not the time-out (the cases above): a loaded disk can hold a
    // synchronous commit past the default two seconds, so both sides wait longer here.
    const OpenOptions patient{.busy_timeout = std::chrono::seconds(60)};
    Store server = open_store(path, patient);
    ASSERT_TRUE(server.create_meeting(meeting("rec")));

    constexpr int kSegments = 150;
    std::atomic<int> appended{0};
    std::vector<std::string> transcriber_errors;
    std::thread transcriber([&] {
        auto opened = veska::store::open(path, patient);
        if (!opened) {
            transcriber_errors.push_back(opened.error().text());
            appended.store(kSegments);
            appended.notify_one();
            return;
        }
        Store own = std::move(opened).value();
        for (int i = 0; i < kSegments; ++i) {
            std::int64_t start = i * 100;
            auto winner = own.caption_attribution_for_range("rec", start, start + 100);
            if (!winner) transcriber_errors.push_back(winner.error().text());
            auto stored = own.append_segment("rec", segment("chunk", start, start + 100, "source:system", "Meeting audio"));
            if (!stored) transcriber_errors.push_back(stored.error().text());
            appended.fetch_add(1);
            appended.notify_one();
        }
    });

    // The server works whenever the transcriber has stored another chunk, as caption feeds arrive during a
    // recording: both sides write at the same time without one of them holding the lock continuously.
    std::vector<std::string> server_errors;
    int seen = 0;
    while (seen < kSegments) {
        appended.wait(seen);
        seen = appended.load();
        std::int64_t start = (seen - 1) * 100;
        std::string key = seen % 3 == 0 ? "ann" : "bob";
        if (auto r = server.record_caption_turn("rec", key, key, false, start, start + 100); !r) {
            server_errors.push_back(r.error().text());
        }
        if (auto r = server.apply_caption_labels("rec", start, start + 100); !r) server_errors.push_back(r.error().text());
        if (auto r = server.get_meeting("rec"); !r) server_errors.push_back(r.error().text());
    }
    transcriber.join();

    EXPECT_EQ(transcriber_errors, std::vector<std::string>{});
    EXPECT_EQ(server_errors, std::vector<std::string>{});
    auto completed = server.complete_meeting("rec", "/rec.wav", 5000, 4.0);
    ASSERT_TRUE(completed) << completed.error().text();
    EXPECT_EQ(completed->transcript_count, kSegments);
    EXPECT_EQ(server.get_meeting("rec")->transcript.size(), static_cast<std::size_t>(kSegments));
}

}  // namespace
