// The meeting store's one error type.
//
// Callers need to tell a missing meeting apart from everything else (it becomes its own error code on the
// wire), so the variants are kept as data; their text form is what clients finally read.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace veska::store {

struct StoreError {
    // A failure reported by the database library, with the library's own text.
    struct Sqlite {
        std::string message;
    };
    // No meeting with the id that was asked for.
    struct NotFound {
        std::string meeting_id;
    };
    // The file was written by another schema version; it is left as it is.
    struct SchemaMismatch {
        std::int64_t file = 0;
        std::int64_t engine = 0;
    };

    std::variant<Sqlite, NotFound, SchemaMismatch> kind;

    static StoreError sqlite(std::string message) { return {Sqlite{std::move(message)}}; }
    static StoreError not_found(std::string meeting_id) { return {NotFound{std::move(meeting_id)}}; }
    static StoreError schema_mismatch(std::int64_t file, std::int64_t engine) {
        return {SchemaMismatch{file, engine}};
    }

    template <class Variant>
    bool is() const { return std::holds_alternative<Variant>(kind); }

    // "sqlite: {e}", "meeting {id} not found" or "schema version mismatch: file {file}, engine {engine}".
    std::string text() const;
};

}  // namespace veska::store
