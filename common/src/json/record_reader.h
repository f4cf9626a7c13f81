// Typed reading of JSON records whose faults a user reads: "missing field `profiles`", "duplicate field
// `id`", "invalid type: a string, expected a boolean", each followed by where in the text it lies.
//
// The rules are those of strict_reader.h: a member the record knows that appears twice is a fault, members
// it does not know are skipped, integers must be written as integers and fit their type, null is accepted
// only by the readers that say so. A Decoding collects the first fault of one pass over a Document; once it
// holds one, every reader answers a default value and the caller only has to check ok() at the end, so a
// record reads as a plain list of its members.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/strict_reader.h"

namespace quorix::json {

class Decoding {
public:
    explicit Decoding(const Document &document) : document_(&document) {}

    bool ok() const { return !error_; }
    // The first fault with its position; only when !ok().
    const std::string &error() const { return *error_; }

    // Records a fault found at value (its end is the position given); later faults are ignored.
    void fault(const Value &at, std::string description);

private:
    const Document *document_;
    std::optional<std::string> error_;
};

// What a value is, in the words of an "invalid type" fault: "null", "a boolean", "integer `-1`", "a string"...
std::string found_kind(const Value &value);

// The members of one JSON object.
class Fields {
public:
    // value must be an object; otherwise the fault "invalid type: ..., expected an object" is recorded.
    Fields(Decoding &decoding, const Value &value);

    // Required members: absent, repeated, null or of another type are faults.
    std::string text(std::string_view key);
    bool boolean(std::string_view key);
    std::uint8_t u8(std::string_view key) { return unsigned_integer<std::uint8_t>(key); }
    std::uint32_t u32(std::string_view key) { return unsigned_integer<std::uint32_t>(key); }
    std::uint64_t u64(std::string_view key) { return unsigned_integer<std::uint64_t>(key); }
    std::vector<std::string> text_list(std::string_view key);
    // A list of records; read_one(Decoding &, const Value &) reads one element.
    template <class ReadOne>
    auto list(std::string_view key, ReadOne read_one);

    // A required member read as a record: read_one(Decoding &, const Value &) reads its value.
    template <class ReadOne>
    auto record(std::string_view key, ReadOne read_one);

    // Optional members.
    std::optional<std::string> nullable_text(std::string_view key);          // absent or null: none
    template <class ReadOne>
    auto nullable_record(std::string_view key, ReadOne read_one);           // absent or null: none
    std::string text_or(std::string_view key, std::string_view fallback);    // absent: fallback; null refused
    template <class ReadOne>
    auto list_or_empty(std::string_view key, ReadOne read_one);             // absent: empty; null refused

private:
    enum class Presence { Required, Optional };
    // The member's value; nullptr when it is absent (a fault if required) or repeated (a fault).
    const Value *member(std::string_view key, Presence presence);
    std::optional<std::uint64_t> integer_at_most(std::string_view key, std::uint64_t max);
    template <class T>
    T unsigned_integer(std::string_view key) {
        auto value = integer_at_most(key, std::numeric_limits<T>::max());
        return value ? static_cast<T>(*value) : T{};
    }
    template <class ReadOne>
    auto read_list(const Value *array, ReadOne read_one);
    bool expect(const Value &value, bool matches, std::string_view expected);

    Decoding *decoding_;
    const Value *object_ = nullptr;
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
