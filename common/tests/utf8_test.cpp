#include <string>

#include <gtest/gtest.h>

#include "text/utf8.h"

using quorix::text::is_valid_utf8;
using quorix::text::trim_whitespace;

namespace {

TEST(Utf8, ValidationFollowsRfc3629) {
    struct Case {
        const char *name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "plain text", true},
        {"empty", "", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte, highest", "\xF4\x8F\xBF\xBF", true},
        {"embedded NUL", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"0xFF", "a\xFF", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "ok\xE2\x82", false},
        {"cut by ascii", "\xE2\x82x", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        const char *name;
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"line terminators", "{}\r\n", "{}"},
        {"tabs and blanks", " \t{} \t", "{}"},
        {"only blanks", " \r\n", ""},
        {"no-break space and ideographic space", "\xC2\xA0{}\xE3\x80\x80", "{}"},
        {"line separator", "{}\xE2\x80\xA8", "{}"},
        {"inner blanks kept", " a b ", "a b"},
        {"zero-width space is not white space", "\xE2\x80\x8B{}", "\xE2\x80\x8B{}"},
        {"multibyte text at the edge", "\xC3\xA9 ", "\xC3\xA9"},
    };
    for (const auto &c : cases) EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.name;
}

TEST(Utf8, FirstWordEndsAtUnicodeWhiteSpace) {
    struct Case {
        const char *name;
        std::string text;
        std::string word;
    };
    const Case cases[] = {
        {"leading blanks skipped, rest ignored", "  \tone two", "one"},
        {"no-break space ends the word", "one\xC2\xA0two", "one"},
        {"ideographic space before the word", "\xE3\x80\x80one", "one"},
        {"whole text", "one", "one"},
        {"only white space", " \r\n", ""},
        {"invalid byte is part of the word", "a\xFF b", "a\xFF"},
    };
    for (const auto &c : cases) EXPECT_EQ(quorix::text::first_word(c.text), c.word) << c.name;
}

TEST(Utf8, LossyConversionReplacesEachIllFormedSubpart) {
    struct Case {
        const char *name;
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain ASCII", "USB Audio", "USB Audio"},
        {"valid multi-byte", "Mikrofon \xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\xA4", "Mikrofon \xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\xA4"},
        {"lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"truncated sequence at the end", "mic \xE2\x82", "mic " + r},
        {"truncated sequence before ASCII", "\xF0\x9F\x8E" "x", r + "x"},
        {"overlong encoding", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"invalid lead byte", "\xFF" "ok", r + "ok"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorix::text::lossy_utf8(c.in), c.out);
    }
}

}  // namespace

TEST(Utf8, UppercaseFirstUsesFullCaseMapping) {
    struct Case {
        const char *text;
        const char *upper;
    } cases[] = {
        {"admin", "Admin"},
        {"\u00dfe", "SSe"},                // sharp s becomes two letters
        {"\u0149x", "\u02bcNx"},           // one code point becomes two
        {"\u00e9t\u00e9", "\u00c9t\u00e9"},  // only the first character changes
        {"", ""},
        {"\xff" "abc", "\xff" "abc"},        // not UTF-8: unchanged
    };
    for (const auto &c : cases) EXPECT_EQ(quorix::text::uppercase_first(c.text), c.upper) << c.text;
}
