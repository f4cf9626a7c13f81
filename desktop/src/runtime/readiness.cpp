/*
 * Decides whether text received from a runtime proves that it is ready. The first check takes an
 * address out of an output line, the second compares a redirect with that address, and the third
 * filters the header values before they are used. All are pure functions that answer with an empty
 * optional on refusal.
 */
#include "runtime/readiness.h"

#include <algorithm>

#include "text/utf8.h"

namespace quorix::runtime {

std::optional<std::string> ready_url_from_line(std::string_view line) {
    if (!line.starts_with(kReadyLinePrefix)) return std::nullopt;
    const std::string_view word = text::first_word(line.substr(kReadyLinePrefix.size()));
    if (word.empty()) return std::nullopt;
    auto parsed = url::parse(word);
    if (!parsed || parsed->repaired) return std::nullopt;
    if (parsed->scheme != "http" || parsed->host != "127.0.0.1") return std::nullopt;
    if (!parsed->query) return std::nullopt;
    const auto pairs = url::form_decode(*parsed->query);
    // Only the name counts, so "?token=" with an empty value passes too.
    const bool has_token = std::any_of(pairs.begin(), pairs.end(), [](const auto &pair) { return pair.first == "token"; });
    if (!has_token) return std::nullopt;
    return parsed->href();
}

std::optional<url::Url> authenticated_redirect(long status, const std::optional<std::string> &location,
                                               const url::Url &ready) {
    if (status != 303 || !location) return std::nullopt;
    auto target = url::parse(*location, ready);
    if (!target || target->repaired) return std::nullopt;
    const bool same_root = target->scheme == "http" && target->host == "127.0.0.1" &&
                           target->port_or_default() == ready.port_or_default() && target->username.empty() &&
                           target->password.empty() && target->path == "/" && !target->query && !target->fragment;
    if (!same_root) return std::nullopt;
    return std::move(*target);
}

std::optional<std::string> visible_header_text(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    // An empty value passes, since it holds no byte to refuse; absent and empty stay distinct for
    // the caller.
    const bool visible = std::all_of(value->begin(), value->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
    if (!visible) return std::nullopt;
    return value;
}

}  // namespace quorix::runtime
