// Typed reading of JSON records, the one record reader of both programs (the engine's request parameters,
// the desktop's files and requests). Its faults are what a user reads: "missing field `profiles`",
// "duplicate field `id`", "invalid type: a string, expected a boolean", each followed, when the value comes
// from a Document, by where in the text it lies.
//
// The rules: a member the record knows that appears twice is a fault, members it does not know are skipped
// (unless the record calls refuse_unknown() once it has read its members), integers must be written as
// integers and fit their type, null is accepted only by the readers that say so. A member holding one of a
// fixed set of names (an enumeration, or the tag that names the variant of a tagged record) is read with
// choice(); a name outside the set is the fault "unknown variant `x`, expected ...". A Decoding collects the
// first fault of one pass; once it holds one, every reader answers a default value and the caller only has
// to check ok() at the end, so a record reads as a plain list of its members.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/strict_reader.h"

namespace quorix::json {

class Decoding {
public:
    // Over a Document, every fault says where it lies; without one (a value parsed with json::parse, such as a
    // protocol request's params) faults carry no position.
    explicit Decoding(const Document &document) : document_(&document) {}
    Decoding() = default;

    bool ok() const { return !error_; }
    // The first fault with its position; only when !ok().
    const std::string &error() const { return *error_; }

    // Records a fault found at value (its end is the position given); later faults are ignored.
    void fault(const Value &at, std::string description);

private:
    const Document *document_ = nullptr;
    std::optional<std::string> error_;
};

// What a value is, in the words of an "invalid type" fault: "null", "a boolean", "integer `-1`", "a string"...
std::string found_kind(const Value &value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the accepted names in a fault's words.
std::string one_of(std::span<const std::string_view> names);

// The members of one JSON object.
class Fields {
public:
    // value must be an object; otherwise the fault "invalid type: ..., expected {expecting}" is recorded.
    // expecting names the record's shape in that fault, e.g. "struct LeaseRequest".
    Fields(Decoding &decoding, const Value &value, std::string_view expecting = "an object");

    // Required members: absent, repeated, null or of another type are faults.
    std::string text(std::string_view key);
    bool boolean(std::string_view key);
    std::uint8_t u8(std::string_view key) { return unsigned_integer<std::uint8_t>(key); }
    std::uint32_t u32(std::string_view key) { return unsigned_integer<std::uint32_t>(key); }
    std::uint64_t u64(std::string_view key) { return unsigned_integer<std::uint64_t>(key); }
    std::int64_t i64(std::string_view key);
    double f64(std::string_view key);  // any number, integer or not
    // One of names (a text); the answer is its index.
    std::size_t choice(std::string_view key, std::span<const std::string_view> names);
    std::vector<std::string> text_list(std::string_view key);
    // A list of records; read_one(Decoding &, const Value &) reads one element.
    template <class ReadOne>
    auto list(std::string_view key, ReadOne read_one);
    // A nested record; read_one(Decoding &, const Value &) reads it.
    template <class ReadOne>
    auto record(std::string_view key, ReadOne read_one);

    // Optional members.
    std::optional<std::string> nullable_text(std::string_view key);          // absent or null: none
    std::optional<std::uint64_t> nullable_u64(std::string_view key);         // absent or null: none
    std::optional<std::uint32_t> nullable_u32(std::string_view key);         // absent or null: none
    std::optional<std::int64_t> nullable_i64(std::string_view key);          // absent or null: none
    std::optional<double> nullable_f64(std::string_view key);                // absent or null: none
    bool boolean_or(std::string_view key, bool fallback);                    // absent: fallback; null refused
    const Value *value(std::string_view key);                                // any value; absent: nullptr
    std::optional<std::size_t> nullable_choice(std::string_view key, std::span<const std::string_view> names);
    template <class ReadOne>
    auto nullable_record(std::string_view key, ReadOne read_one);           // absent or null: none
    std::string text_or(std::string_view key, std::string_view fallback);    // absent: fallback; null refused
    template <class ReadOne>
    auto list_or_empty(std::string_view key, ReadOne read_one);             // absent: empty; null refused

    // For records that accept no other members: the first member whose key none of the readers above has
    // asked for is the fault "unknown field `x`, expected ..." naming the keys asked for, in asking order.
    void refuse_unknown();

private:
    enum class Presence { Required, Optional };
    // The member's value; nullptr when it is absent (a fault if required) or repeated (a fault).
    const Value *member(std::string_view key, Presence presence);
    std::optional<std::uint64_t> integer_at_most(std::string_view key, std::uint64_t max, Presence presence);
    std::optional<std::int64_t> signed_integer(std::string_view key, Presence presence);
    std::optional<std::size_t> name_index(const Value *value, std::span<const std::string_view> names);
    template <class T>
    T unsigned_integer(std::string_view key) {
        auto value = integer_at_most(key, std::numeric_limits<T>::max(), Presence::Required);
        return value ? static_cast<T>(*value) : T{};
    }
    template <class ReadOne>
    auto read_list(const Value *array, ReadOne read_one);
    bool expect(const Value &value, bool matches, std::string_view expected);

    Decoding *decoding_;
    const Value *object_ = nullptr;
    std::vector<std::string> asked_;  // every key a reader looked up, in order, once each
};

template <class ReadOne>
auto Fields::read_list(const Value *array, ReadOne read_one) {
    using T = decltype(read_one(*decoding_, *array));
    std::vector<T> out;
    if (!array || !expect(*array, array->is_array(), "a list")) return out;
    out.reserve(array->items().size());
    for (const auto &item : array->items()) {
        out.push_back(read_one(*decoding_, item));
        if (!decoding_->ok()) break;
    }
    return out;
}

template <class ReadOne>
auto Fields::list(std::string_view key, ReadOne read_one) {
    return read_list(member(key, Presence::Required), read_one);
}

template <class ReadOne>
auto Fields::record(std::string_view key, ReadOne read_one) {
    using T = decltype(read_one(*decoding_, std::declval<const Value &>()));
    const Value *value = member(key, Presence::Required);
    return value ? read_one(*decoding_, *value) : T{};
}

template <class ReadOne>
auto Fields::nullable_record(std::string_view key, ReadOne read_one) {
    using T = decltype(read_one(*decoding_, std::declval<const Value &>()));
    const Value *value = member(key, Presence::Optional);
    if (!value || value->is_null()) return std::optional<T>();
    return std::optional<T>(read_one(*decoding_, *value));
}

template <class ReadOne>
auto Fields::list_or_empty(std::string_view key, ReadOne read_one) {
    return read_list(member(key, Presence::Optional), read_one);
}

}  // namespace quorix::json
