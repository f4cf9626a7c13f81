/*
 * Checks, repairs, trims, splits and upper-cases UTF-8 text. Validation and repair walk the bytes
 * with the same hand-written lead and second-byte ranges: one stops at the first bad sequence, the
 * other replaces it and goes on. The white-space functions and the upper-casing decode with ICU's
 * macros, whose offsets are 32-bit, so each of them bounds the length before casting it. The
 * functions that return a string_view point into the caller's bytes, which must outlive the
 * result.
 */
#include "text/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace quorix::text {

bool is_valid_utf8(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;        // overlong
            else if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;        // overlong
            else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence: they are continuation
            // bytes, leads of overlong two-byte forms, or leads of values above U+10FFFF.
            return false;
        }
        // This must come before the reads of p[1] and beyond, which would otherwise run past the
        // end on a cut sequence such as E2 82.
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += length;
    }
    return true;
}

std::string_view trim_whitespace(std::string_view text) {
    // ICU reads the text with its own bounds; texts past 2 GiB are beyond what it indexes and stay as they are.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        // The macro moves next past the character, while begin follows only once the character
        // proves to be white space, so begin stays at the start of the first one to keep.
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        begin = next;
    }
    std::int32_t end = length;
    // Stopping at begin keeps the two scans from crossing. For the bytes C2 A0 78 0D 0A (a
    // no-break space, x, CR, LF) begin is 2 and end is 3, leaving "x"; a text of nothing but
    // blanks has begin equal to length, so this loop is skipped and the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV_OR_FFFD(bytes, begin, previous, c);
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool starts_with_whitespace(std::string_view text) {
    if (text.empty()) return false;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t i = 0;
    UChar32 c = 0;
    // Four bytes hold the longest UTF-8 sequence, so the cap is enough for the first character and
    // keeps the cast to 32 bits in range for a text of any size.
    U8_NEXT_OR_FFFD(bytes, i, static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4)), c);
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

std::string_view first_word(std::string_view text) {
    // Unlike trim_whitespace, which returns an oversized text untouched, this looks at the first
    // INT32_MAX bytes only; a word running past that point ends there.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) text = text.substr(0, INT32_MAX);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The value -1 means no word has started yet, since 0 is a valid start.
    std::int32_t begin = -1;
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        const bool blank = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (begin < 0 && !blank) begin = at;
        if (begin >= 0 && blank) return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(at - begin));
    }
    if (begin < 0) return {};
    return text.substr(static_cast<std::size_t>(begin));
}

std::string uppercase_first(std::string_view text) {
    if (text.empty()) return {};
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t end = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, end, static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4)), c);
    // U8_NEXT sets c negative for an ill-formed sequence, unlike the OR_FFFD variants used above,
    // which is how bad input is told apart from a real U+FFFD.
    if (c < 0) return std::string(text);

    UChar source[2];
    std::int32_t source_length = 0;
    // The unchecked append needs room for a surrogate pair, hence the two units in source.
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar upper[8];  // full mappings of one code point are at most 3 UTF-16 units
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t upper_length = u_strToUpper(upper, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) return std::string(text);

    std::string out;
    // One character may become several, so the result is walked by code point. For U+00DF followed
    // by "a", end is 2, upper holds "SS", and the rest appended below gives "SSa".
    for (std::int32_t i = 0; i < upper_length;) {
        UChar32 u = 0;
        U16_NEXT(upper, i, upper_length, u);
        std::uint8_t encoded[4];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, u);
        out.append(reinterpret_cast<const char *>(encoded), static_cast<std::size_t>(n));
    }
    out.append(text.substr(static_cast<std::size_t>(end)));
    return out;
}

namespace {

// Length of the valid sequence starting at `i`, or 0 with `invalid_length` set to the maximal subpart to
// replace (at least 1 byte).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t &invalid_length) {
    // Unlike is_valid_utf8, which checks the remaining length up front, this tests one byte at a
    // time, because a failure must also tell how many bytes were still acceptable.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    invalid_length = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xbf;  // range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            invalid_length = k;
            return 0;
        }
        const std::uint8_t b = byte(i + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
        if (!ok) {
            // The k bytes before the failing one form a single replacement, and the failing byte
            // is examined again as a possible lead. In E2 82 41 the 41 fails at k = 2, so two
            // bytes are replaced and "A" survives; in ED A0 80 the A0 fails at k = 1, and the
            // three bytes end up as three replacements.
            invalid_length = k;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        const std::size_t n = valid_sequence(bytes, i, invalid);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xef\xbf\xbd";
            i += invalid;
        }
    }
    return out;
}

}  // namespace quorix::text
