/*
 * Parses a Range header by hand into one of three outcomes. Syntax is judged before the file size,
 * so a malformed header gives WholeFile even where its numbers lie past the end. Positions in a
 * returned ByteRange are clamped to the file.
 */
#include "media_server/byte_range.h"

#include <charconv>
#include <optional>

namespace quorix::media {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Accepts digits only, with nothing left over: a sign, an inner space or a value above 64 bits
// gives nullopt, which choose_range turns into WholeFile.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The unit is matched without regard to ASCII case, so "Bytes=0-1" counts too.
bool starts_with_bytes_unit(std::string_view text) {
    constexpr std::string_view unit = "bytes=";
    if (text.size() < unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != unit[i]) return false;
    }
    return true;
}

}  // namespace

RangeChoice choose_range(std::string_view header, std::uint64_t size) {
    header = trim(header);
    if (header.empty() || !starts_with_bytes_unit(header)) return WholeFile{};
    std::string_view spec = trim(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return WholeFile{};
    std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return WholeFile{};
    std::string_view first_text = trim(spec.substr(0, dash));
    std::string_view last_text = trim(spec.substr(dash + 1));

    if (first_text.empty()) {  // the last n bytes
        std::optional<std::uint64_t> length = number(last_text);
        if (!length) return WholeFile{};
        // An empty file has no last byte; going on would make size - 1 wrap around.
        if (*length == 0 || size == 0) return Unsatisfiable{};
        // A suffix longer than the file means all of it: "bytes=-500" on 200 bytes takes 200 and
        // gives 0-199.
        std::uint64_t take = *length < size ? *length : size;
        return ByteRange{size - take, size - 1};
    }
    std::optional<std::uint64_t> first = number(first_text);
    if (!first) return WholeFile{};
    // An open end such as "bytes=100-" keeps this maximum until the clamp below: on 1000 bytes it
    // becomes 100-999.
    std::uint64_t last = UINT64_MAX;
    if (!last_text.empty()) {
        std::optional<std::uint64_t> given = number(last_text);
        if (!given || *given < *first) return WholeFile{};
        last = *given;
    }
    if (*first >= size) return Unsatisfiable{};
    // Here size is at least 1, because first is below it, so size - 1 cannot wrap.
    return ByteRange{*first, last < size - 1 ? last : size - 1};
}

}  // namespace quorix::media
