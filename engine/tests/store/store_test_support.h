// Helpers of the store tests: a private temporary directory, a raw connection for looking at (and
// tampering with) a database file from the outside, and shorthands for store results.
#pragma once

#include "temp_dir.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"

namespace store_test {

namespace fs = std::filesystem;
using veska::store::StoreError;

using quorix::testing::TempDir;

inline std::string file_bytes(const std::string &path) { return quorix::testing::read_bytes(path); }

// A plain connection of the test's own, outside any store.
class RawDb {
public:
    explicit RawDb(const std::string &path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "raw open failed: " << path;
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    // Runs one statement with text parameters and answers its rows, each column as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> query(const std::string &sql,
                                                std::initializer_list<std::string> params = {}) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "raw prepare failed: " << sqlite3_errmsg(db_) << " in " << sql;
            return rows;
        }
        int index = 1;
        for (const std::string &param : params) {
            sqlite3_bind_text(stmt, index++, param.c_str(), static_cast<int>(param.size()), SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                row.emplace_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) ADD_FAILURE() << "raw step failed: " << sqlite3_errmsg(db_) << " in " << sql;
        sqlite3_finalize(stmt);
        return rows;
    }

    void exec(const std::string &sql, std::initializer_list<std::string> params = {}) { query(sql, params); }

    std::string scalar(const std::string &sql, std::initializer_list<std::string> params = {}) {
        auto rows = query(sql, params);
        return rows.empty() || rows.front().empty() ? "" : rows.front().front();
    }

private:
    sqlite3 *db_ = nullptr;
};

inline veska::store::Store open_store(const std::string &path, veska::store::OpenOptions options = {}) {
    auto store = veska::store::open(path, options);
    if (!store) {
        // A test cannot go on without its store; say why before stopping the program.
        std::fprintf(stderr, "cannot open store %s: %s\n", path.c_str(), store.error().text().c_str());
        std::abort();
    }
    return std::move(store).value();
}

inline veska::store::MeetingRow meeting(std::string id, std::int64_t created_at_utc_ms = 1000,
                                        std::string workspace_id = "ws") {
    veska::store::MeetingRow row;
    row.id = std::move(id);
    row.title = "Meeting " + row.id;
    row.workspace_id = std::move(workspace_id);
    row.created_at_utc_ms = created_at_utc_ms;
    row.started_at_utc_ms = created_at_utc_ms;
    return row;
}

inline veska::protocol::TranscriptSegmentDto segment(std::string text, std::int64_t start_ms, std::int64_t end_ms,
                                                     std::optional<std::string> speaker_id = std::nullopt,
                                                     std::optional<std::string> speaker_label = std::nullopt) {
    return {std::move(text), start_ms, end_ms, std::move(speaker_id), std::move(speaker_label), std::nullopt};
}

// The error text of a failed result, or "ok".
template <class R>
std::string error_text(const R &result) {
    return result ? std::string("ok") : result.error().text();
}

}  // namespace store_test

// Readable failure messages for the store's records.
namespace veska::store {
inline void PrintTo(const CaptionLabelUpdate &u, std::ostream *os) {
    *os << "{" << u.speaker_id << ", \"" << u.old_label << "\" -> \"" << u.new_label << "\", " << u.start_ms
        << ".." << u.end_ms << "}";
}
inline void PrintTo(const CaptionAttribution &a, std::ostream *os) {
    *os << "{" << a.speaker_key << ", \"" << a.speaker_name << "\"}";
}
}  // namespace veska::store
