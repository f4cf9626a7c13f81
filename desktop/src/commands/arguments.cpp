/*
 * Checks the JSON object a page sends against a command's argument list and keeps the accepted
 * values by name. decode_arguments looks up each listed argument, decode_one accepts or refuses
 * it, and the typed readers later fetch it through find. Refusals happen only while decoding; a
 * reader asked for a name or type that is not there answers empty or none, without an error.
 */
#include "commands/arguments.h"

#include "commands/messages.h"
#include "json/record_reader.h"
#include "json/strict_reader.h"

#include <array>

namespace quorix::desktop::commands {

// Null both when the name has no entry and when its entry holds another type, so the readers treat
// the two alike.
template <class T>
const T *Arguments::find(std::string_view name) const {
    // The map's std::less<> compares a string_view with the keys directly, so no temporary string
    // is built.
    auto found = values_.find(name);
    return found == values_.end() ? nullptr : std::get_if<T>(&found->second);
}

// The fallback is static because a reference is returned. A reference to a stored value lasts only
// as long as this object keeps that entry.
const std::string &Arguments::text(std::string_view name) const {
    static const std::string kNone;
    const std::string *value = find<std::string>(name);
    return value ? *value : kNone;
}

std::optional<std::string> Arguments::optional_text(std::string_view name) const {
    const std::string *value = find<std::string>(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<bool> Arguments::optional_boolean(std::string_view name) const {
    const bool *value = find<bool>(name);
    return value ? std::optional<bool>(*value) : std::nullopt;
}

std::optional<auth::AuthorizationConnectionType> Arguments::connection_type(std::string_view name) const {
    const auto *value = find<auth::AuthorizationConnectionType>(name);
    return value ? std::optional<auth::AuthorizationConnectionType>(*value) : std::nullopt;
}

namespace {

// The reader's description of what was found ("null", "integer `5`", "a list"...).
std::string found(const nlohmann::json &value) {
    // The value is written out and read again because found_kind takes the strict reader's own
    // value type. If that reader refuses the text, the wording falls back to "a value".
    std::optional<json::Value> read = json::parse(value.dump());
    return read ? json::found_kind(*read) : std::string("a value");
}

std::string invalid_type(const nlohmann::json &value, std::string_view expected) {
    return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

// The value of one argument, none when an optional one is absent or null; or the reason it is refused.
Result<std::optional<Arguments::Value>> decode_one(const Argument &argument, const nlohmann::json *value) {
    using Decoded = std::optional<Arguments::Value>;
    // Null counts as absent for the optional types only. A text tells the two apart: a missing key
    // gets the missing-key sentence, a null gets the invalid-type one.
    const bool absent = value == nullptr || value->is_null();
    if (argument.type == ArgumentType::text) {
        if (value == nullptr) return fail(messages::missing_required_key(argument.name));
        if (!value->is_string()) return fail(invalid_type(*value, "a string"));
        return Decoded(value->get<std::string>());
    }
    if (absent) return Decoded();
    switch (argument.type) {
        case ArgumentType::optional_text:
            if (!value->is_string()) return fail(invalid_type(*value, "a string"));
            return Decoded(value->get<std::string>());
        case ArgumentType::optional_boolean:
            if (!value->is_boolean()) return fail(invalid_type(*value, "a boolean"));
            return Decoded(value->get<bool>());
        case ArgumentType::optional_connection_type: {
            if (!value->is_string()) return fail(invalid_type(*value, "a connection type"));
            const std::string name = value->get<std::string>();
            // The index of the matching name is cast to the enumerator, so kConnectionTypeNames
            // must list its names in the enumerators' order. The match is exact, including case.
            for (std::size_t i = 0; i < auth::kConnectionTypeNames.size(); ++i)
                if (name == auth::kConnectionTypeNames[i]) return Decoded(static_cast<auth::AuthorizationConnectionType>(i));
            return fail("unknown variant `" + name + "`, expected " + json::one_of(auth::kConnectionTypeNames));
        }
        // Already answered before the switch; the case is here so that the switch names every
        // type.
        case ArgumentType::text: break;
    }
    return Decoded();
}

}  // namespace

Result<Arguments> decode_arguments(std::string_view command, const std::vector<Argument> &arguments,
                                   const nlohmann::json &args) {
    Arguments decoded;
    for (const Argument &argument : arguments) {
        const nlohmann::json *value = nullptr;
        // If args is not an object, value stays null for every argument: a text is refused as
        // missing and the optional ones decode to none.
        if (args.is_object()) {
            auto member = args.find(argument.name);
            if (member != args.end()) value = &*member;
        }
        Result<std::optional<Arguments::Value>> one = decode_one(argument, value);
        // For example, 5 sent for the text profileId gives "invalid type: integer `5`, expected a
        // string", which is then wrapped with the argument and command names.
        if (!one) return fail(messages::invalid_args(argument.name, command, one.error()));
        // The Result has succeeded here; the inner optional is what is tested, so an argument that
        // was not given gets no entry.
        if (*one) decoded.set(argument.name, std::move(**one));
    }
    return decoded;
}

}  // namespace quorix::desktop::commands
