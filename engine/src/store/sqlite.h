// A thin owner of one SQLite connection and its prepared statements.
//
// Values reach SQL only as bound parameters: the SQL texts handed to `prepare` and `execute` are constants
// of the store. A statement remembers the first bind failure and reports it at its first step, so call
// sites bind without checking each call. Column reads check the stored type (the store refuses a value of
// the wrong type instead of letting the library convert it); a `Row` keeps the first such failure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace veska::store::sqlite {

template <class T>
using Result = quorix::Result<T, StoreError>;

class Statement;

class Connection {
public:
    Connection() = default;
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Opens `filename` as the library names it (":memory:" for a private database), read-write, created
    // when missing.
    static Result<Connection> open(const std::string &filename);

    void set_busy_timeout(int milliseconds);
    // Runs constant SQL, possibly several statements; rows they answer are ignored.
    Result<void> execute(const char *sql);
    Result<Statement> prepare(std::string_view sql);
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    StoreError last_error() const;

private:
    explicit Connection(sqlite3 *db) : db_(db) {}
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    Statement &bind_integer(int index, std::int64_t value);
    Statement &bind_real(int index, double value);
    Statement &bind_text(int index, std::string_view value);
    Statement &bind_null(int index);
    Statement &bind_optional_text(int index, std::optional<std::string_view> value);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs a statement that answers no rows to its end.
    Result<void> run();
    // Steps through every row, turning each into a T with `map(const Statement &) -> Result<T>`; the first
    // failure, of a step or of a row, ends the reading.
    template <class T, class Map>
    Result<std::vector<T>> collect(Map map);

private:
    friend class Connection;
    friend class Row;
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    void note_bind(int rc);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    std::optional<StoreError> bind_error_;
};

template <class T, class Map>
Result<std::vector<T>> Statement::collect(Map map) {
    std::vector<T> rows;
    for (;;) {
        auto more = step();
        if (!more) return quorix::fail(std::move(more.error()));
        if (!*more) return rows;
        Result<T> row = map(*this);
        if (!row) return quorix::fail(std::move(row.error()));
        rows.push_back(std::move(row).value());
    }
}

// Typed reads of the current row of a statement. A value of another type than the one asked for records an
// error (the first one is kept) and reads as an empty value; check `error()` after reading.
class Row {
public:
    explicit Row(const Statement &statement) : stmt_(statement.stmt_) {}

    std::string text(int column);
    std::optional<std::string> optional_text(int column);
    std::int64_t integer(int column);
    std::optional<std::int64_t> optional_integer(int column);
    // A real or an integer (converted), or NULL.
    std::optional<double> optional_number(int column);

    const std::optional<StoreError> &error() const { return error_; }

private:
    int type_of(int column) const;
    void wrong_type(int column, const char *expected);

    sqlite3_stmt *stmt_;
    std::optional<StoreError> error_;
};

}  // namespace veska::store::sqlite
