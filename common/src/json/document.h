// A strictly parsed JSON text that can say where each of its values ends.
//
// Formats whose faults reach a user as "... at line L column C" need positions, which the plain tree of
// strict_reader.h does not keep. Document parses with the same strict rules (one value, UTF-8 checked,
// nesting limited to kMaxDepth) and in the same pass records the end of every value, so that a record
// reader can point at the member it refuses. A text that does not parse is described by the parser's own
// words followed by its position.
//
// Lines count from 1; the column is the number of bytes read on that line, so the end of an empty text is
// line 1 column 0 and a value ending with the third byte of a line ends at column 3.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/strict_reader.h"
#include "base/result.h"

namespace quorix::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

// " at line L column C", the suffix every described fault carries.
std::string describe(Position position);

class Document {
public:
    // The parsed text, or the parser's description of the fault with its position, for example
    // "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1
    // column 0".
    static Result<Document> parse(std::string_view text);

    const Value &root() const { return *root_; }
    // Where value (a value of this document) ends.
    Position end_of(const Value &value) const;

private:
    std::unique_ptr<Value> root_;  // a stable address: the positions are keyed by the values' addresses
    std::unordered_map<const Value *, Position> ends_;
};

}  // namespace quorix::json
