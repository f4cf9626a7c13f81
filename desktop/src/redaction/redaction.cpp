#include "redaction/redaction.h"

#include <algorithm>
#include <vector>

#include "access_token/access_token.h"

namespace quorix::redaction {
namespace {

static_assert(kLiveKeyPrefix.size() == 9 && kLiveKeyPrefix.starts_with(access_token::kPrefix));
static_assert(kTestKeyPrefix.size() == 9 && kTestKeyPrefix.starts_with(access_token::kPrefix));
static_assert(kVendorKeyPrefix.size() == 3);

constexpr std::string_view kMarker = "token=";

bool is_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool ends_marker_value(char c) { return c == ' ' || c == '&' || c == ')'; }

std::string replace_secrets(std::string_view line, std::span<const std::string> secrets) {
    std::vector<std::string_view> ordered;
    for (const auto &secret : secrets)
        if (!secret.empty()) ordered.push_back(secret);
    if (ordered.empty()) return std::string(line);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const std::string_view rest = line.substr(i);
        auto match = std::find_if(ordered.begin(), ordered.end(),
                                  [&](std::string_view secret) { return rest.starts_with(secret); });
        if (match == ordered.end()) {
            out += line[i++];
            continue;
        }
        out += kReplacement;
        i += match->size();
    }
    return out;
}

// Replaces every `prefix` and the text after it up to the first byte `ends_run` accepts; `keep_prefix`
// leaves the prefix itself in place.
template <class EndsRun>
std::string replace_runs(std::string_view text, std::string_view prefix, bool keep_prefix, EndsRun ends_run) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, from)) {
        out.append(text.substr(from, at - from));
        if (keep_prefix) out.append(prefix);
        out.append(kReplacement);
        std::size_t end = at + prefix.size();
        while (end < text.size() && !ends_run(text[end])) ++end;
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string redact_runtime_output(std::string_view line, std::span<const std::string> secrets) {
    std::string text = replace_secrets(line, secrets);
    for (std::string_view prefix : {kLiveKeyPrefix, kTestKeyPrefix, kVendorKeyPrefix})
        text = replace_runs(text, prefix, false, [](char c) { return !is_key_character(c); });
    return replace_runs(text, kMarker, true, ends_marker_value);
}

}  // namespace quorix::redaction
