// Strict JSON reading for wire formats that must refuse what a lenient parser would accept.
//
// The text is tokenised by nlohmann-json's SAX parser (RFC 8259, UTF-8 checked, surrogates paired, no
// trailing text) and built into a read-only tree of our own that keeps every member of an object in
// order, duplicates included. Nesting is limited while parsing (an object or array deeper than the limit
// stops the parse), so no code ever recurses over an unbounded tree. Numbers keep their lexical kind:
// an integer never reads as a float and a number with a fraction or exponent never reads as an integer.
//
// Records are decoded from the tree with the record reader (record_reader.h), the one reader of both
// programs: the engine's request parameters and the desktop's files alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorix::json {

// The deepest accepted nesting of arrays and objects.
inline constexpr std::size_t kMaxDepth = 127;

class Value {
public:
    enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Array, Object };
    using Member = std::pair<std::string, Value>;

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_string() const { return kind_ == Kind::String; }

    // Typed views; nullopt when the value is not of that JSON type or not in range.
    std::optional<bool> as_bool() const;
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    std::optional<std::uint32_t> as_u32() const;
    std::optional<double> as_f64() const;  // any number
    const std::string *as_string() const { return kind_ == Kind::String ? &text_ : nullptr; }

    const std::vector<Value> &items() const { return items_; }     // array elements
    const std::vector<Member> &members() const { return members_; }  // object members, in order

    // Every member named key, in order (objects only).
    std::vector<const Value *> all(std::string_view key) const;
    // The last member named key, as a lenient parser would keep it; nullptr when absent.
    const Value *last(std::string_view key) const;

    // The value as an nlohmann::json (duplicate members: the last one wins).
    nlohmann::json to_json() const;

private:
    friend class TreeBuilder;
    Kind kind_ = Kind::Null;
    bool flag_ = false;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double float_ = 0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

// Parses exactly one JSON value (surrounding white space allowed). nullopt for anything else: bad syntax,
// invalid UTF-8, trailing text, or nesting deeper than kMaxDepth.
std::optional<Value> parse(std::string_view text);

}  // namespace quorix::json
