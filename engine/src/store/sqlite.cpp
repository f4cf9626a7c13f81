/*
 * Owns SQLite handles through move-only wrappers and turns library failures into StoreError
 * results. A Connection opens the database and prepares a Statement, which is bound and then
 * stepped; a Row reads columns of that same statement, so it is useful only after step() has
 * answered true and while the statement lives. Bind failures wait for step() and column failures
 * wait in the Row's error().
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace veska::store::sqlite {

namespace {

const char *type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "NULL";
    }
}

}  // namespace

// Only the wrapper moves: the sqlite3 handle keeps its address, so statements prepared earlier
// stay usable, and the source is left with null, which closing ignores.
Connection::Connection(Connection &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection &Connection::operator=(Connection &&other) noexcept {
    // Assigning to itself would otherwise close the handle and then store it again.
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// With statements still open, close_v2 delays the release until the last one is finalized, so a
// Statement may be destroyed after its Connection.
Connection::~Connection() { sqlite3_close_v2(db_); }

Result<Connection> Connection::open(const std::string &filename) {
    sqlite3 *db = nullptr;
    // NOMUTEX: a connection is used by one thread at a time, so the library's per-connection lock is only cost.
    int rc = sqlite3_open_v2(filename.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Connection connection(db);  // closes the handle on every path, which the library allocates even on failure
    if (rc != SQLITE_OK) {
        if (db == nullptr) return quorix::fail(StoreError::sqlite(sqlite3_errstr(rc)));
        return quorix::fail(connection.last_error());
    }
    // Later calls return extended codes, so comparing with a primary code could miss: a busy
    // snapshot is 517, not SQLITE_BUSY (5).
    sqlite3_extended_result_codes(db, 1);
    return connection;
}

void Connection::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

Result<void> Connection::execute(const char *sql) {
    // The library stops at the first failing statement; earlier ones in the same text keep their
    // effect unless it opened a transaction.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return quorix::fail(last_error());
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt *stmt = nullptr;
    // The null tail pointer drops whatever follows the first statement, so a batch belongs in
    // execute().
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return quorix::fail(last_error());
    }
    return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

StoreError Connection::last_error() const { return StoreError::sqlite(sqlite3_errmsg(db_)); }

Statement::Statement(Statement &&other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        bind_error_ = std::move(other.bind_error_);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note_bind(int rc) {
    // A later successful bind does not clear the error, so the statement refuses every step from
    // then on.
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = StoreError::sqlite(sqlite3_errstr(rc));
}

Statement &Statement::bind_integer(int index, std::int64_t value) {
    note_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement &Statement::bind_real(int index, double value) {
    note_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement &Statement::bind_text(int index, std::string_view value) {
    // An empty view may carry a null pointer, which the library would bind as NULL rather than as "".
    const char *data = value.data() != nullptr ? value.data() : "";
    // SQLITE_TRANSIENT makes the library copy the bytes during the call, so the caller's buffer
    // may end before step().
    note_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind_null(int index) {
    note_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement &Statement::bind_optional_text(int index, std::optional<std::string_view> value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
    // Checked before the library runs: an unbound parameter counts as NULL, so stepping on could
    // write a wrong row.
    if (bind_error_) return quorix::fail(*bind_error_);
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW: return true;
        // Callers stop here: another step after SQLITE_DONE would restart the statement, and an
        // INSERT would run twice.
        case SQLITE_DONE: return false;
        default: return quorix::fail(StoreError::sqlite(sqlite3_errmsg(db_)));
    }
}

Result<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return quorix::fail(std::move(more.error()));
        if (!*more) return {};
    }
}

int Row::type_of(int column) const { return sqlite3_column_type(stmt_, column); }

void Row::wrong_type(int column, const char *expected) {
    if (error_) return;
    const char *name = sqlite3_column_name(stmt_, column);
    error_ = StoreError::sqlite(std::string("column ") + (name ? name : "?") + " holds " +
                                type_name(type_of(column)) + ", expected " + expected);
}

std::string Row::text(int column) {
    // The type is checked before any read, since sqlite3_column_text may convert the value and the
    // reported type would then be unreliable.
    if (type_of(column) != SQLITE_TEXT) {
        wrong_type(column, "text");
        return {};
    }
    // Read the pointer before the length, as the library asks: the length is then that of the UTF-8 text.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Row::optional_text(int column) {
    if (type_of(column) == SQLITE_NULL) return std::nullopt;
    if (type_of(column) != SQLITE_TEXT) {
        wrong_type(column, "text or NULL");
        return std::nullopt;
    }
    return text(column);
}

std::int64_t Row::integer(int column) {
    // A real such as 3.7 is refused, where sqlite3_column_int64 would have cut it to 3. The
    // returned 0 is also a valid value, so error() decides.
    if (type_of(column) != SQLITE_INTEGER) {
        wrong_type(column, "an integer");
        return 0;
    }
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Row::optional_integer(int column) {
    if (type_of(column) == SQLITE_NULL) return std::nullopt;
    if (type_of(column) != SQLITE_INTEGER) {
        wrong_type(column, "an integer or NULL");
        return std::nullopt;
    }
    return sqlite3_column_int64(stmt_, column);
}

std::optional<double> Row::optional_number(int column) {
    switch (type_of(column)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
        // Exact up to 2^53; beyond that, 9007199254740993 becomes 9007199254740992.
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, column));
        default: wrong_type(column, "a number or NULL"); return std::nullopt;
    }
}

}  // namespace veska::store::sqlite
