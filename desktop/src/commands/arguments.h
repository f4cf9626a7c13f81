// A command's arguments as the pages send them: one JSON object keyed in lower camel case, decoded by the
// argument list of the command's row before anything else runs.
//
// Four types. A text must be present and a string; the optional ones may be absent or null, both meaning
// none. A value of another JSON type is refused for every type, and so is a connection type other than
// "workspace" or "personal". Keys the command does not name are ignored. A refusal is the sentence
// "invalid args `{name}` for command `{command}`: {reason}", the reason in the JSON reader's words.
#pragma once

#include "auth/records.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorix::desktop::commands {

enum class ArgumentType { text, optional_text, optional_boolean, optional_connection_type };

struct Argument {
    std::string name;
    ArgumentType type;
};

// The decoded values, by name; an optional argument that was absent or null has no entry.
class Arguments {
public:
    using Value = std::variant<std::string, bool, auth::AuthorizationConnectionType>;

    // A text argument (present after decoding); the optional readers answer none when it was not given.
    const std::string &text(std::string_view name) const;
    std::optional<std::string> optional_text(std::string_view name) const;
    std::optional<bool> optional_boolean(std::string_view name) const;
    std::optional<auth::AuthorizationConnectionType> connection_type(std::string_view name) const;

    void set(std::string name, Value value) { values_.insert_or_assign(std::move(name), std::move(value)); }

private:
    template <class T>
    const T *find(std::string_view name) const;

    std::map<std::string, Value, std::less<>> values_;
};

// Decodes in the order of `arguments`; the first refusal is the answer.
Result<Arguments> decode_arguments(std::string_view command, const std::vector<Argument> &arguments,
                                   const nlohmann::json &args);

}  // namespace quorix::desktop::commands
