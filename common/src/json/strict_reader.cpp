/*
 * Parsing feeds the whole text through nlohmann's SAX parser into a TreeBuilder and hands back the
 * tree only when the parser reports success; syntax errors, excess depth and thrown exceptions all
 * end as nullopt. The typed views then read the one field that the kind fixed during parsing
 * selects, and the integer views refuse a value that would not fit. Member lookups scan linearly
 * in text order, which lets them show duplicates or settle on the last one.
 */
#include "json/strict_reader.h"

#include "json/tree_builder.h"

#include <limits>

namespace quorix::json {

std::optional<bool> Value::as_bool() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return flag_;
}

std::optional<std::int64_t> Value::as_i64() const {
    if (kind_ == Kind::Signed) return signed_;
    // The parser reports non-negative integers as Unsigned, so this branch serves ordinary
    // positive numbers: 9223372036854775807 passes, 9223372036854775808 gives nullopt instead of
    // wrapping to a negative.
    if (kind_ == Kind::Unsigned && unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(unsigned_);
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
    if (kind_ == Kind::Unsigned) return unsigned_;
    if (kind_ == Kind::Signed && signed_ >= 0) return static_cast<std::uint64_t>(signed_);
    return std::nullopt;
}

std::optional<std::uint32_t> Value::as_u32() const {
    auto v = as_u64();
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<double> Value::as_f64() const {
    switch (kind_) {
        // Integers beyond 2^53 may be rounded here: 9007199254740993 comes back as
        // 9007199254740992.
        case Kind::Signed: return static_cast<double>(signed_);
        case Kind::Unsigned: return static_cast<double>(unsigned_);
        case Kind::Float: return float_;
        default: return std::nullopt;
    }
}

std::vector<const Value *> Value::all(std::string_view key) const {
    std::vector<const Value *> found;
    // The pointers refer into this value's own members, so they last only while it is alive and
    // unchanged. A value that is not an object has no members and gives an empty list.
    for (const auto &[name, value] : members_)
        if (name == key) found.push_back(&value);
    return found;
}

const Value *Value::last(std::string_view key) const {
    const Value *found = nullptr;
    for (const auto &[name, value] : members_)
        if (name == key) found = &value;
    return found;
}

nlohmann::json Value::to_json() const {
    switch (kind_) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return flag_;
        case Kind::Signed: return signed_;
        case Kind::Unsigned: return unsigned_;
        case Kind::Float: return float_;
        case Kind::String: return text_;
        case Kind::Array: {
            auto out = nlohmann::json::array();
            for (const auto &item : items_) out.push_back(item.to_json());
            return out;
        }
        case Kind::Object: {
            auto out = nlohmann::json::object();
            // Assigning by name overwrites an earlier duplicate: {"a":1,"a":2} becomes {"a":2}.
            for (const auto &[name, value] : members_) out[name] = value.to_json();
            return out;
        }
    }
    return nullptr;
}

std::optional<Value> parse(std::string_view text) {
    // nlohmann's lexer takes a NUL byte for the end of the input, so "{}\0 anything" would pass as one
    // value. A raw NUL is never part of JSON text (inside strings it must be escaped), so refuse it here.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // False also covers a handler that stopped the parse, as TreeBuilder does when a container
    // would exceed kMaxDepth.
    if (!ok) return std::nullopt;
    return builder.take();
}

}  // namespace quorix::json
