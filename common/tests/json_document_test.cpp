/*
 * Pins down the positions and the exact error texts that Document and the record reader produce,
 * and the byte rules of is_valid_utf8. The record tests share one path: a Document is parsed, a
 * Decoding is tied to it, Fields reads members through that Decoding, and the fault is looked up
 * in the Decoding afterwards. Because whole messages are compared, a change of wording or of
 * position counting shows up here.
 */
#include <string>

#include <gtest/gtest.h>

#include "json/document.h"
#include "json/record_reader.h"
#include "text/utf8.h"

using quorix::json::Decoding;
using quorix::json::Document;
using quorix::json::Fields;

namespace {

// Gives the position as line:column, both counted from 1 for the values tested below; the column
// is that of the value's last byte, not the one after it.
std::string where(const Document &document, const quorix::json::Value &value) {
    auto p = document.end_of(value);
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

TEST(Document, KnowsWhereEachValueEnds) {
    // In the second line the bracket opens at column 8, so 10 fills columns 9 and 10, true fills
    // 13 to 16, and the closing bracket is at 17.
    auto document = Document::parse("{\n  \"a\": [10, true],\n  \"b\": {\"c\": \"x\"}\n}");
    ASSERT_TRUE(document.ok()) << document.error();
    const auto &root = document->root();
    const auto &a = *root.last("a");
    EXPECT_EQ(where(*document, a.items()[0]), "2:10");  // the number, not the comma read after it
    EXPECT_EQ(where(*document, a.items()[1]), "2:16");
    EXPECT_EQ(where(*document, a), "2:17");
    EXPECT_EQ(where(*document, *root.last("b")->last("c")), "3:16");
    EXPECT_EQ(where(*document, root), "4:1");

    auto number = Document::parse("  12");
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(where(*number, number->root()), "1:4");  // no byte after it to read
}

TEST(Document, DescribesTextThatDoesNotParse) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Column 0 means that no byte of that line has been read, as with empty text or just after a
    // newline. In the depth case, column 128 is the opening bracket that goes one level too deep.
    // The NUL case passes its length explicitly, since a plain literal would be cut at the NUL.
    const Case cases[] = {
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {"[1,\n2", "syntax error while parsing array - unexpected end of input; expected ']' at line 2 column 1"},
        {std::string(128, '[') + std::string(128, ']'), "nesting deeper than 127 levels at line 1 column 128"},
        // The parser reads a NUL byte as the end of the text; the document refuses it, at the real end.
        {std::string("{}\0{}\n", 6), "invalid JSON at line 2 column 0"},
    };
    for (const auto &c : cases) {
        auto document = Document::parse(c.text);
        ASSERT_FALSE(document.ok()) << c.text;
        EXPECT_EQ(document.error(), c.error) << c.text;
    }
    // The deepest accepted nesting, to show that the limit refuses 128 levels and not 127.
    EXPECT_TRUE(Document::parse(std::string(127, '[') + std::string(127, ']')).ok());
}

TEST(RecordReader, KeepsTheFirstFaultOnly) {
    auto document = Document::parse(R"({"a": 1, "a": 2, "b": null})");
    ASSERT_TRUE(document.ok());
    Decoding decoding(*document);
    Fields fields(decoding, document->root());
    // The duplicate is the first fault, and the read yields 0. The null read as text next would be
    // a fault of its own, yet the error below still names `a`, at column 15 where its second value
    // ends.
    EXPECT_EQ(fields.u8("a"), 0);
    EXPECT_EQ(fields.text("b"), "");
    EXPECT_EQ(fields.text_or("c", "fallback"), "fallback");
    ASSERT_FALSE(decoding.ok());
    EXPECT_EQ(decoding.error(), "duplicate field `a` at line 1 column 15");
}

TEST(RecordReader, ClosedRecordsRefuseKeysTheyDoNotAskFor) {
    auto document = Document::parse(R"({"kind": "b", "n": null, "extra": [1]})");
    ASSERT_TRUE(document.ok());
    Decoding decoding(*document);
    Fields fields(decoding, document->root());
    const std::string_view kinds[] = {"a", "b", "c"};
    // The result is the index into kinds, so "b" gives 1.
    EXPECT_EQ(fields.choice("kind", kinds), 1u);
    EXPECT_EQ(fields.nullable_u64("n"), std::nullopt);
    EXPECT_EQ(fields.nullable_choice("missing", kinds), std::nullopt);
    ASSERT_TRUE(decoding.ok());
    // Must come after all the reads, because the names asked for so far are the accepted ones.
    // That is why `missing` is listed although the record lacks it, in the order of asking. Column
    // 37 is the end of the refused member's value.
    fields.refuse_unknown();
    ASSERT_FALSE(decoding.ok());
    EXPECT_EQ(decoding.error(), "unknown field `extra`, expected one of `kind`, `n`, `missing` at line 1 column 37");
}

TEST(RecordReader, NamesTheChoicesAndTheRecordsShapeInItsFaults) {
    struct Case {
        const char *text;
        const char *error;
    };
    const std::string_view two[] = {"left", "right"};
    const Case cases[] = {
        {R"({"b": "middle"})", "unknown variant `middle`, expected `left` or `right` at line 1 column 14"},
        {R"({"b": 3})", "invalid type: integer `3`, expected a string at line 1 column 7"},
        {R"([])", "invalid type: a list, expected struct Shape at line 1 column 2"},
    };
    for (const auto &c : cases) {
        auto document = Document::parse(c.text);
        ASSERT_TRUE(document.ok());
        Decoding decoding(*document);
        Fields fields(decoding, document->root(), "struct Shape");
        // The returned index is of no interest here, only the fault. For the empty list the
        // message speaks of the record's shape and not of `b`.
        fields.choice("b", two);
        ASSERT_FALSE(decoding.ok()) << c.text;
        EXPECT_EQ(decoding.error(), c.error) << c.text;
    }
    // With a single choice there is neither an "or" nor a comma.
    const std::string_view one[] = {"only"};
    EXPECT_EQ(quorix::json::one_of(one), "`only`");
}

TEST(Utf8, FollowsRfc3629) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The refused cases are, in order, a lead byte without its continuation, an overlong slash,
    // the surrogate U+D800, U+110000 just above the last code point, and a three-byte sequence cut
    // after two. A NUL byte is valid UTF-8.
    const Case cases[] = {
        {"plain", true},        {"\xc3\xa9", true},          {"\xf0\x9f\x98\x80", true}, {"\xe9", false},
        {"\xc0\xaf", false},    {"\xed\xa0\x80", false},     {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto &c : cases) EXPECT_EQ(quorix::text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
