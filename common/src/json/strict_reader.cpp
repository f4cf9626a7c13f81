#include "json/strict_reader.h"

#include <limits>

namespace quorix::json {

std::optional<bool> Value::as_bool() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return flag_;
}

std::optional<std::int64_t> Value::as_i64() const {
    if (kind_ == Kind::Signed) return signed_;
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
        case Kind::Signed: return static_cast<double>(signed_);
        case Kind::Unsigned: return static_cast<double>(unsigned_);
        case Kind::Float: return float_;
        default: return std::nullopt;
    }
}

std::vector<const Value *> Value::all(std::string_view key) const {
    std::vector<const Value *> found;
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
            for (const auto &[name, value] : members_) out[name] = value.to_json();
            return out;
        }
    }
    return nullptr;
}

// Builds the tree from SAX events. Containers under construction live on an explicit stack; a value is
// attached to its parent when it is complete.
class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return add(Value{}); }
    bool boolean(bool v) {
        Value value;
        value.kind_ = Value::Kind::Bool;
        value.flag_ = v;
        return add(std::move(value));
    }
    bool number_integer(number_integer_t v) {
        Value value;
        value.kind_ = Value::Kind::Signed;
        value.signed_ = v;
        return add(std::move(value));
    }
    bool number_unsigned(number_unsigned_t v) {
        Value value;
        value.kind_ = Value::Kind::Unsigned;
        value.unsigned_ = v;
        return add(std::move(value));
    }
    bool number_float(number_float_t v, const string_t &) {
        Value value;
        value.kind_ = Value::Kind::Float;
        value.float_ = v;
        return add(std::move(value));
    }
    bool string(string_t &v) {
        Value value;
        value.kind_ = Value::Kind::String;
        value.text_ = std::move(v);
        return add(std::move(value));
    }
    bool binary(binary_t &) { return false; }
    bool start_object(std::size_t) { return open(Value::Kind::Object); }
    bool key(string_t &k) {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    std::optional<Value> take() {
        if (!done_ || !stack_.empty()) return std::nullopt;
        return std::move(root_);
    }

private:
    bool open(Value::Kind kind) {
        if (stack_.size() >= kMaxDepth) return false;
        Value value;
        value.kind_ = kind;
        stack_.push_back(std::move(value));
        return true;
    }
    bool close() {
        Value value = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(value));
    }
    bool add(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            done_ = true;
            return true;
        }
        Value &parent = stack_.back();
        if (parent.kind_ == Value::Kind::Array) {
            parent.items_.push_back(std::move(value));
        } else {
            parent.members_.emplace_back(std::move(keys_.back()), std::move(value));
            keys_.pop_back();
        }
        return true;
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    Value root_;
    bool done_ = false;
};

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
    if (!ok) return std::nullopt;
    return builder.take();
}

std::optional<ObjectReader> ObjectReader::of(const Value &value) {
    if (!value.is_object()) return std::nullopt;
    return ObjectReader(value);
}

bool ObjectReader::find(std::string_view key, const Value *&out) const {
    out = nullptr;
    for (const auto &[name, value] : object_->members()) {
        if (name != key) continue;
        if (out) return false;
        out = &value;
    }
    return true;
}

namespace {

template <class T, class Read>
bool read_required(const ObjectReader &reader, std::string_view key, T &out, Read read) {
    const Value *value = nullptr;
    if (!reader.find(key, value) || !value) return false;
    auto typed = read(*value);
    if (!typed) return false;
    out = *typed;
    return true;
}

template <class T, class Read>
bool read_optional(const ObjectReader &reader, std::string_view key, std::optional<T> &out, Read read) {
    out.reset();
    const Value *value = nullptr;
    if (!reader.find(key, value)) return false;
    if (!value || value->is_null()) return true;
    auto typed = read(*value);
    if (!typed) return false;
    out = *typed;
    return true;
}

std::optional<std::string> read_string(const Value &v) {
    if (auto *s = v.as_string()) return *s;
    return std::nullopt;
}

}  // namespace

bool ObjectReader::required_string(std::string_view key, std::string &out) const {
    return read_required(*this, key, out, read_string);
}
bool ObjectReader::required_i64(std::string_view key, std::int64_t &out) const {
    return read_required(*this, key, out, [](const Value &v) { return v.as_i64(); });
}
bool ObjectReader::required_u64(std::string_view key, std::uint64_t &out) const {
    return read_required(*this, key, out, [](const Value &v) { return v.as_u64(); });
}
bool ObjectReader::required_u32(std::string_view key, std::uint32_t &out) const {
    return read_required(*this, key, out, [](const Value &v) { return v.as_u32(); });
}
bool ObjectReader::required_bool(std::string_view key, bool &out) const {
    return read_required(*this, key, out, [](const Value &v) { return v.as_bool(); });
}
bool ObjectReader::optional_string(std::string_view key, std::optional<std::string> &out) const {
    return read_optional(*this, key, out, read_string);
}
bool ObjectReader::optional_i64(std::string_view key, std::optional<std::int64_t> &out) const {
    return read_optional(*this, key, out, [](const Value &v) { return v.as_i64(); });
}
bool ObjectReader::optional_u64(std::string_view key, std::optional<std::uint64_t> &out) const {
    return read_optional(*this, key, out, [](const Value &v) { return v.as_u64(); });
}
bool ObjectReader::optional_u32(std::string_view key, std::optional<std::uint32_t> &out) const {
    return read_optional(*this, key, out, [](const Value &v) { return v.as_u32(); });
}
bool ObjectReader::defaulted_bool(std::string_view key, bool fallback, bool &out) const {
    const Value *value = nullptr;
    if (!find(key, value)) return false;
    if (!value) {
        out = fallback;
        return true;
    }
    auto typed = value->as_bool();
    if (!typed) return false;
    out = *typed;
    return true;
}

}  // namespace quorix::json
