// Opening a store: connection settings, the schema and the schema version check.
//
// A file written by another schema version must stay exactly as it was, so its version is read before
// anything that writes: switching to write-ahead logging rewrites the file header and the schema batch would
// add tables. Only a file whose version is ours, or that has no `meta` table yet, is prepared.
#include <charconv>
#include <climits>
#include <string>

#include "store/store.h"

namespace veska::store {

namespace {

// Every statement is guarded, so running the batch on a prepared database changes nothing.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meetings (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    workspace_id TEXT NOT NULL,
    created_at_utc_ms INTEGER NOT NULL,
    started_at_utc_ms INTEGER NOT NULL,
    completed_utc_ms INTEGER,
    audio_path TEXT,
    duration_s REAL,
    transcript_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS segments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id TEXT NOT NULL REFERENCES meetings(id),
    text TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    speaker_id TEXT,
    speaker_label TEXT,
    confidence REAL
);
CREATE INDEX IF NOT EXISTS segments_meeting ON segments(meeting_id);
CREATE TABLE IF NOT EXISTS caption_turns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meeting_id TEXT NOT NULL REFERENCES meetings(id),
    speaker_key TEXT NOT NULL,
    speaker_name TEXT NOT NULL,
    is_local_user INTEGER NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS caption_turns_meeting ON caption_turns(meeting_id);
)sql";

// A stored version reads as a number only when it is a signed decimal integer in the 64-bit range
// ("1", "+1", "-7"); anything else counts as -1.
std::int64_t parse_version(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return -1;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return -1;
    return value;
}

// The version recorded in the file: nothing when it has no `meta` table or no version row.
sqlite::Result<std::optional<std::int64_t>> stored_version(sqlite::Connection &db) {
    auto has_meta = db.prepare(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta' COLLATE NOCASE");
    if (!has_meta) return quorix::fail(std::move(has_meta.error()));
    auto found = has_meta->step();
    if (!found) return quorix::fail(std::move(found.error()));
    if (!*found) return std::optional<std::int64_t>{};

    auto read = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!read) return quorix::fail(std::move(read.error()));
    auto row = read->step();
    if (!row) return quorix::fail(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>{};
    // The value column is declared TEXT; a value of another type (possible in a file we did not write) is
    // not a version we know.
    sqlite::Row fields(*read);
    auto text = fields.optional_text(0);
    return std::optional<std::int64_t>(text && !fields.error() ? parse_version(*text) : -1);
}

StoreError mismatch(std::int64_t file_version) { return StoreError::schema_mismatch(file_version, kSchemaVersion); }

// A relative path that happens to begin with "file:" would be read by the library as a URI (this build
// accepts URI file names); "./" keeps it a plain file name.
std::string library_file_name(std::string_view path) {
    std::string name(path);
    if (name.rfind("file:", 0) == 0) name.insert(0, "./");
    return name;
}

}  // namespace

StoreResult<Store> open(std::string_view path, const OpenOptions &options) {
    if (path.find('\0') != std::string_view::npos) {
        return quorix::fail(StoreError::sqlite("the database path holds a NUL character"));
    }
    auto opened = sqlite::Connection::open(library_file_name(path));
    if (!opened) return quorix::fail(std::move(opened.error()));
    sqlite::Connection db = std::move(opened).value();

    // The busy time-out comes first so that every later step, the version read included, waits for a
    // connection that holds the database.
    auto timeout = options.busy_timeout.count();
    db.set_busy_timeout(timeout < 0 ? 0 : timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
    if (auto r = db.execute("PRAGMA foreign_keys = ON"); !r) return quorix::fail(r.error());

    auto before = stored_version(db);
    if (!before) return quorix::fail(std::move(before.error()));
    if (*before && **before != kSchemaVersion) return quorix::fail(mismatch(**before));

    if (auto r = db.execute("PRAGMA journal_mode = WAL"); !r) return quorix::fail(r.error());
    if (auto r = db.execute("PRAGMA synchronous = FULL"); !r) return quorix::fail(r.error());
    if (auto r = db.execute(kSchema); !r) return quorix::fail(r.error());

    // Read again: another connection may have prepared the same new file meanwhile.
    auto version = stored_version(db);
    if (!version) return quorix::fail(std::move(version.error()));
    if (!*version) {
        auto insert = db.prepare("INSERT INTO meta (key, value) VALUES ('schema_version', ?1)");
        if (!insert) return quorix::fail(std::move(insert.error()));
        if (auto r = insert->bind_text(1, std::to_string(kSchemaVersion)).run(); !r) return quorix::fail(r.error());
    } else if (**version != kSchemaVersion) {
        return quorix::fail(mismatch(**version));
    }
    return Store(std::move(db));
}

}  // namespace veska::store
