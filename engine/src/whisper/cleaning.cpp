// Transcript cleaning; see cleaning.h. Unicode case mapping and white space come from ICU.
#include "whisper/cleaning.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace veska::whisper {
namespace {

constexpr std::array<std::string_view, 9> kStockPhrases = {
    "thank you for watching", "thanks for watching", "like and subscribe", "music playing", "applause",
    "laughter", "um um um", "uh uh uh", "ah ah ah",
};

constexpr std::size_t kLowVarietyMinBytes = 11;
constexpr std::size_t kLowVarietyMaxDistinct = 3;
constexpr std::size_t kMinWordsForRepetition = 3;
constexpr std::size_t kMinWordsForPhrases = 4;
constexpr std::size_t kMaxPhraseWords = 5;
constexpr float kMaxRepeatedShare = 0.7f;

// Full Unicode lower-casing in the root locale (so "İ" becomes "i" with a combining dot, as everywhere but in
// Turkish). Ill-formed UTF-8 is read as U+FFFD.
std::string to_lower(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    int32_t utf16_length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), length, 0xFFFD, nullptr, &status);
    std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), utf16_length, nullptr, text.data(), length, 0xFFFD, nullptr, &status);

    status = U_ZERO_ERROR;
    int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
    std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), lower_length, utf16.data(), utf16_length, "", &status);

    status = U_ZERO_ERROR;
    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
    std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), utf8_length, nullptr, lower.data(), lower_length, &status);
    return U_SUCCESS(status) ? utf8 : std::string(text);
}

bool has_few_distinct_characters(std::string_view text) {
    std::set<UChar32> seen;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        seen.insert(c);
        if (seen.size() > kLowVarietyMaxDistinct) return false;
    }
    return true;
}

// Maximal runs of characters that are not Unicode white space; pieces of the input.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t word_begin = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (space && word_begin >= 0) {
            words.push_back(text.substr(static_cast<std::size_t>(word_begin), static_cast<std::size_t>(at - word_begin)));
            word_begin = -1;
        } else if (!space && word_begin < 0) {
            word_begin = at;
        }
    }
    if (word_begin >= 0) words.push_back(text.substr(static_cast<std::size_t>(word_begin)));
    return words;
}

// Drops every word that equals the one before it.
std::vector<std::string_view> collapse_repeated_words(const std::vector<std::string_view> &words) {
    std::vector<std::string_view> kept;
    for (auto word : words) {
        if (kept.empty() || kept.back() != word) kept.push_back(word);
    }
    return kept;
}

// Walks the words once; where a phrase of 2 to 5 words is immediately said again, keeps one copy. The walk
// continues after the pair, so a phrase said three times keeps two copies.
std::vector<std::string_view> collapse_repeated_phrases(const std::vector<std::string_view> &words) {
    if (words.size() < kMinWordsForPhrases) return words;
    std::vector<std::string_view> kept;
    std::size_t p = 0;
    while (p < words.size()) {
        const std::size_t ahead = words.size() - p;
        std::size_t matched = 0;
        if (ahead >= kMinWordsForPhrases) {
            const std::size_t longest = std::min(kMaxPhraseWords, ahead / 2);
            for (std::size_t n = 2; n <= longest && matched == 0; ++n) {
                if (std::equal(words.begin() + p, words.begin() + p + n, words.begin() + p + n)) matched = n;
            }
        }
        if (matched > 0) {
            kept.insert(kept.end(), words.begin() + p, words.begin() + p + matched);
            p += 2 * matched;
        } else {
            kept.push_back(words[p]);
            p += 1;
        }
    }
    return kept;
}

bool mostly_repeated(const std::vector<std::string_view> &words) {
    std::set<std::string> distinct;
    for (auto word : words) distinct.insert(to_lower(word));
    const auto repeats = static_cast<float>(words.size() - distinct.size());
    return repeats / static_cast<float>(words.size()) > kMaxRepeatedShare;
}

}  // namespace

std::string clean_repetitive_text(std::string_view text) {
    if (text.empty()) return {};
    // ICU counts in 32-bit lengths; no transcript comes near 2 GB, but one that did is passed on uncleaned.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);

    const std::string lower = to_lower(text);
    for (auto phrase : kStockPhrases) {
        if (lower.find(phrase) != std::string::npos) return {};
    }
    if (text.size() >= kLowVarietyMinBytes && has_few_distinct_characters(text)) return {};

    const auto words = split_words(text);
    if (words.size() < kMinWordsForRepetition) return std::string(text);

    const auto kept = collapse_repeated_phrases(collapse_repeated_words(words));
    std::string joined;
    for (auto word : kept) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    if (kept.size() >= kMinWordsForPhrases && mostly_repeated(kept)) return {};
    return joined;
}

}  // namespace veska::whisper
