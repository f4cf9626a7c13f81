// Writing the C++ of a generated source: byte arrays, text literals and a qualified function's namespace.
//
// Bytes become string literals of three-digit octal escapes: compilers read a megabyte of those in a
// fraction of the time an initializer list of numbers takes.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace quorix::tools {

// `constexpr unsigned char name[size + 1]`: the bytes and the literal's closing NUL, which readers leave out.
inline void write_byte_array(std::ostream &out, std::string_view name, std::string_view bytes) {
    out << "constexpr unsigned char " << name << '[' << bytes.size() + 1 << "] =\n    \"";
    std::size_t column = 0;
    char escape[5];
    for (unsigned char byte : bytes) {
        std::snprintf(escape, sizeof escape, "\\%03o", byte);
        out << escape;
        if (++column == 30) {
            out << "\"\n    \"";
            column = 0;
        }
    }
    out << "\";\n";
}

// A C++ string literal holding `text` exactly.
inline std::string string_literal(std::string_view text) {
    std::string literal = "\"";
    char escape[5];
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            literal += escape;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

// "a::b::name" -> {"a::b", "name"}; a name without "::" has no namespace.
inline std::pair<std::string, std::string> split_qualified(std::string_view qualified) {
    std::size_t colon = qualified.rfind("::");
    if (colon == std::string_view::npos) return {"", std::string(qualified)};
    return {std::string(qualified.substr(0, colon)), std::string(qualified.substr(colon + 2))};
}

// Replaces `path` only when its text changes, so an unchanged output does not force a recompile.
inline bool write_if_changed(const std::string &path, const std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace quorix::tools
