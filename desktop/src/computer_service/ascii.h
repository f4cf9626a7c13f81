// Case-insensitive comparison of ASCII protocol tokens (header names, media types), independent of the locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace quorix::computer {

inline bool ascii_iequals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace quorix::computer
