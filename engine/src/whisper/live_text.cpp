// The live-text filter; see live_text.h. Unicode properties come from ICU.
#include "whisper/live_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/utf8.h"

namespace veska::whisper {
namespace {

// The four ranges are printable ASCII without space, letters and digits. Bytes of multi-byte UTF-8
// characters lie outside them whether char is signed or not, so trimming byte by byte cannot cut a
// character in half.
bool is_ascii_punctuation(char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

bool is_publishable_live_text(std::string_view text) {
    const std::string_view trimmed = quorix::text::trim_whitespace(text);
    std::size_t begin = 0, end = trimmed.size();
    while (begin < end && is_ascii_punctuation(trimmed[begin])) ++begin;
    while (end > begin && is_ascii_punctuation(trimmed[end - 1])) --end;

    const auto rest = trimmed.substr(begin, end - begin);
    // The length test has to come first, because this form of std::equal reads as many characters
    // of "and" as the text has. "...And." is trimmed to "And" and rejected; "Andy" passes.
    if (rest.size() == 3 && std::equal(rest.begin(), rest.end(), "and", [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
        return false;
    }
    bool has_letter_or_digit = false;
    // U8_NEXT_OR_FFFD advances i itself. Ill-formed bytes arrive as U+FFFD, which is no letter or
    // digit, and an empty rest skips the loop and gives false.
    for (int32_t i = 0; i < static_cast<int32_t>(rest.size()) && !has_letter_or_digit;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t *>(rest.data()), i, static_cast<int32_t>(rest.size()), c);
        has_letter_or_digit = is_letter_or_digit(c);
    }
    return has_letter_or_digit;
}

}  // namespace veska::whisper
