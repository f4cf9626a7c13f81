/*
 * Each typed reader goes through member(), which finds a key, notes it as asked for and reports it
 * missing or repeated; expect() and the range checks then test the value found. Faults end in one
 * Decoding shared by a record and its nested records, so the first one stops the lookups that
 * follow. A reader hands back a default both for a fault and, often, for plain data, so results
 * count only once ok() has been checked. refuse_unknown() relies on the keys noted earlier and so
 * has to run last.
 */
#include "json/record_reader.h"

#include <algorithm>

namespace quorix::json {

void Decoding::fault(const Value &at, std::string description) {
    if (error_) return;
    error_ = document_ ? std::move(description) + describe(document_->end_of(at)) : std::move(description);
}

std::string found_kind(const Value &value) {
    switch (value.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "a boolean";
        case Value::Kind::Signed: return "integer `" + std::to_string(*value.as_i64()) + "`";
        case Value::Kind::Unsigned: return "integer `" + std::to_string(*value.as_u64()) + "`";
        case Value::Kind::Float: return "a floating-point number";
        case Value::Kind::String: return "a string";
        case Value::Kind::Array: return "a list";
        case Value::Kind::Object: return "an object";
    }
    // Reached only when kind() is none of the listed enumerators.
    return "a value";
}

std::string one_of(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    switch (names.size()) {
        case 0: return "nothing";
        case 1: return quoted(names[0]);
        case 2: return quoted(names[0]) + " or " + quoted(names[1]);
        default: break;
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

// After an earlier fault or a value that is no object, object_ stays null, and member() then
// answers nullptr for every key.
Fields::Fields(Decoding &decoding, const Value &value, std::string_view expecting) : decoding_(&decoding) {
    if (!decoding.ok()) return;
    if (value.is_object())
        object_ = &value;
    else
        decoding.fault(value, "invalid type: " + found_kind(value) + ", expected " + std::string(expecting));
}

const Value *Fields::member(std::string_view key, Presence presence) {
    if (!object_ || !decoding_->ok()) return nullptr;
    // Noted before the search, so an optional key that is absent still counts as known and appears
    // in the names refuse_unknown() lists.
    if (std::find(asked_.begin(), asked_.end(), key) == asked_.end()) asked_.emplace_back(key);
    const Value *found = nullptr;
    // The loop runs on after a match, since only a full pass shows a repeat. For {"a":1,"a":2} the
    // fault lies at the second value, column 12.
    for (const auto &[name, value] : object_->members()) {
        if (name != key) continue;
        if (found) {
            decoding_->fault(value, "duplicate field `" + std::string(key) + "`");
            return nullptr;
        }
        found = &value;
    }
    // An absent member has no place of its own, so the fault points at the end of the enclosing
    // object.
    if (!found && presence == Presence::Required) decoding_->fault(*object_, "missing field `" + std::string(key) + "`");
    return found;
}

bool Fields::expect(const Value &value, bool matches, std::string_view expected) {
    if (matches) return true;
    decoding_->fault(value, "invalid type: " + found_kind(value) + ", expected " + std::string(expected));
    return false;
}

std::string Fields::text(std::string_view key) {
    const Value *value = member(key, Presence::Required);
    // A null pointer means member() has already recorded the fault; testing it first also keeps
    // expect() from dereferencing it.
    if (!value || !expect(*value, value->is_string(), "a string")) return {};
    return *value->as_string();
}

bool Fields::boolean(std::string_view key) {
    const Value *value = member(key, Presence::Required);
    if (!value || !expect(*value, value->as_bool().has_value(), "a boolean")) return false;
    return *value->as_bool();
}

// An empty answer means absent, an accepted null or a fault; only ok() tells the last from the
// others.
std::optional<std::uint64_t> Fields::integer_at_most(std::string_view key, std::uint64_t max,
                                                     Presence presence) {
    const Value *value = member(key, presence);
    if (!value || (presence == Presence::Optional && value->is_null())) return std::nullopt;
    const std::string expected = "an integer from 0 to " + std::to_string(max);
    // The kind is tested before the range so the two faults read differently. With max 255, 1.5 is
    // an "invalid type", while 256 passes here and becomes "invalid value: integer `256`, expected
    // an integer from 0 to 255" below.
    const bool integer = value->kind() == Value::Kind::Signed || value->kind() == Value::Kind::Unsigned;
    if (!expect(*value, integer, expected)) return std::nullopt;
    auto number = value->as_u64();
    if (!number || *number > max) {
        decoding_->fault(*value, "invalid value: " + found_kind(*value) + ", expected " + expected);
        return std::nullopt;
    }
    return number;
}

std::optional<std::int64_t> Fields::signed_integer(std::string_view key, Presence presence) {
    const Value *value = member(key, presence);
    if (!value || (presence == Presence::Optional && value->is_null())) return std::nullopt;
    constexpr std::string_view expected = "a 64-bit integer";
    const bool integer = value->kind() == Value::Kind::Signed || value->kind() == Value::Kind::Unsigned;
    if (!expect(*value, integer, expected)) return std::nullopt;
    auto number = value->as_i64();
    // An integer that as_i64() cannot give is a fault of value, not of type, and the empty number
    // is returned as it is.
    if (!number)
        decoding_->fault(*value, "invalid value: " + found_kind(*value) + ", expected " + std::string(expected));
    return number;
}

std::int64_t Fields::i64(std::string_view key) { return signed_integer(key, Presence::Required).value_or(0); }

std::optional<std::int64_t> Fields::nullable_i64(std::string_view key) {
    return signed_integer(key, Presence::Optional);
}

std::optional<std::uint32_t> Fields::nullable_u32(std::string_view key) {
    auto value = integer_at_most(key, std::numeric_limits<std::uint32_t>::max(), Presence::Optional);
    if (!value) return std::nullopt;
    // The cast loses nothing, because integer_at_most() has already refused anything above the
    // 32-bit maximum.
    return static_cast<std::uint32_t>(*value);
}

bool Fields::boolean_or(std::string_view key, bool fallback) {
    const Value *value = member(key, Presence::Optional);
    if (!value) return fallback;
    // Null is not let through before this check, so it is a fault here, unlike in the nullable
    // readers.
    if (!expect(*value, value->as_bool().has_value(), "a boolean")) return fallback;
    return *value->as_bool();
}

// A repeated key is still a fault and gives nullptr, just as an absent one does.
const Value *Fields::value(std::string_view key) { return member(key, Presence::Optional); }

double Fields::f64(std::string_view key) {
    const Value *value = member(key, Presence::Required);
    if (!value || !expect(*value, value->as_f64().has_value(), "a number")) return 0;
    return *value->as_f64();
}

// Names are compared exactly and the answer is a place in names, so reordering that list changes
// what callers receive.
std::optional<std::size_t> Fields::name_index(const Value *value, std::span<const std::string_view> names) {
    if (!value || !expect(*value, value->is_string(), "a string")) return std::nullopt;
    const std::string &name = *value->as_string();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    decoding_->fault(*value, "unknown variant `" + name + "`, expected " + one_of(names));
    return std::nullopt;
}

std::size_t Fields::choice(std::string_view key, std::span<const std::string_view> names) {
    // Index 0 is also a real choice, so a caller must check ok() before acting on it.
    return name_index(member(key, Presence::Required), names).value_or(0);
}

std::optional<std::size_t> Fields::nullable_choice(std::string_view key, std::span<const std::string_view> names) {
    const Value *value = member(key, Presence::Optional);
    // Null has to be sorted out here, since name_index() would refuse it as not being a string.
    if (!value || value->is_null()) return std::nullopt;
    return name_index(value, names);
}

std::optional<std::uint64_t> Fields::nullable_u64(std::string_view key) {
    return integer_at_most(key, std::numeric_limits<std::uint64_t>::max(), Presence::Optional);
}

std::optional<double> Fields::nullable_f64(std::string_view key) {
    const Value *value = member(key, Presence::Optional);
    if (!value || value->is_null() || !expect(*value, value->as_f64().has_value(), "a number")) return std::nullopt;
    return *value->as_f64();
}

void Fields::refuse_unknown() {
    if (!object_ || !decoding_->ok()) return;
    for (const auto &[name, value] : object_->members()) {
        if (std::find(asked_.begin(), asked_.end(), name) != asked_.end()) continue;
        // These views point into asked_, which stays unchanged while they are in use. If `id` and
        // `name` were asked for, a member `nmae` gives "unknown field `nmae`, expected `id` or
        // `name`".
        const std::vector<std::string_view> accepted(asked_.begin(), asked_.end());
        decoding_->fault(value, "unknown field `" + name + "`, expected " + one_of(accepted));
        return;
    }
}

std::vector<std::string> Fields::text_list(std::string_view key) {
    // The list stops at the first bad element but keeps what was read, including that element's
    // default: ["a",1,"b"] gives "a" and an empty string, along with the fault.
    return list(key, [this](Decoding &, const Value &item) -> std::string {
        if (!expect(item, item.is_string(), "a string")) return {};
        return *item.as_string();
    });
}

std::optional<std::string> Fields::nullable_text(std::string_view key) {
    const Value *value = member(key, Presence::Optional);
    if (!value || value->is_null() || !expect(*value, value->is_string(), "a string")) return std::nullopt;
    return *value->as_string();
}

std::string Fields::text_or(std::string_view key, std::string_view fallback) {
    if (!object_ || !decoding_->ok()) return std::string(fallback);
    const Value *value = member(key, Presence::Optional);
    // member() answers nullptr both for an absent key and for a repeated one; this check separates
    // them, so the repeat gives an empty text and only absence gives the fallback.
    if (!decoding_->ok()) return {};
    if (!value) return std::string(fallback);
    if (!expect(*value, value->is_string(), "a string")) return {};
    return *value->as_string();
}

}  // namespace quorix::json
