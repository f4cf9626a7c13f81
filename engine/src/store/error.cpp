/*
 * Turns a store error into its text by visiting the variant. The visitor needs an overload for
 * each alternative, so a new alternative without one does not compile.
 */
#include "store/error.h"

namespace veska::store {

std::string StoreError::text() const {
    struct Text {
        std::string operator()(const Sqlite &e) const { return "sqlite: " + e.message; }
        std::string operator()(const NotFound &e) const { return "meeting " + e.meeting_id + " not found"; }
        std::string operator()(const SchemaMismatch &e) const {
            return "schema version mismatch: file " + std::to_string(e.file) + ", engine " +
                   std::to_string(e.engine);
        }
    };
    return std::visit(Text{}, kind);
}

}  // namespace veska::store
