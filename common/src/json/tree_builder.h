// The SAX handler that builds a strict_reader.h tree: shared by json::parse and Document::parse, so that a
// document is parsed once, its positions recorded beside the tree in the same pass.
//
// Containers under construction live on an explicit stack; a value is attached to its parent when it is
// complete. Nesting deeper than kMaxDepth stops the parse.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/strict_reader.h"

namespace quorix::json {

// The value types nlohmann-json's SAX parser hands to a handler.
struct SaxTypes {
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;
};

class TreeBuilder : public SaxTypes {
public:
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

}  // namespace quorix::json
