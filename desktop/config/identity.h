// Who the desktop application is: the product's name, version, identifier and package texts, fixed at build
// time and reported by the shell. The identifier also names the per-user data folder (storage/) and the
// single-instance name of the GTK application.
#pragma once

#include <optional>
#include <string_view>

namespace quorix::config {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string_view pre_release;  // after "-", empty for a release
    std::string_view build;        // after "+", empty when absent

    constexpr bool operator==(const SemanticVersion &) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numbers without leading zeros, identifiers of [0-9A-Za-z-]
// separated by dots. Nothing else is a version.
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string_view product_name;  // also the package name
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    std::string_view authors;
    std::string_view program_name;  // the desktop executable
};

inline constexpr PackageInfo kPackage{
    .product_name = "Quorix",
    .version = "0.2.0-beta.7",
    .identifier = "ai.quorix.desktop",
    .description = "Quorix macOS desktop application",
    .authors = "Quorix",
    .program_name = "quorix-qelm-desktop",
};

// ---- implementation ----

namespace detail {

constexpr bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Dot-separated non-empty identifiers; numeric ones (pre-release only) without leading zeros.
constexpr bool valid_identifiers(std::string_view text, bool numeric_leading_zero_allowed) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('.', start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            if (c < '0' || c > '9') numeric = false;
        }
        if (numeric && !numeric_leading_zero_allowed && part.size() > 1 && part[0] == '0') return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

constexpr std::optional<unsigned> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace detail

constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        if (!detail::valid_identifiers(version.build, true)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        if (!detail::valid_identifiers(version.pre_release, false)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::size_t first = text.find('.');
    std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = detail::parse_number(text.substr(0, first));
    auto minor = detail::parse_number(text.substr(first + 1, second - first - 1));
    auto patch = detail::parse_number(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

inline constexpr SemanticVersion kVersion = *parse_semantic_version(kPackage.version);
static_assert(kVersion == SemanticVersion{0, 2, 0, "beta.7", ""});

}  // namespace quorix::config
