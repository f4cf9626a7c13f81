/*
 * Covers the JSON path from text to tree, from tree to record fields, and from nlohmann values
 * back to text. The reader tests look at which texts parse accepts and which typed views each
 * number allows. The record tests mostly go through one helper that parses a text, runs a callback
 * on its Fields and reports whether a fault was stored. Most tests are tables, so a new case is
 * one more row whose name or text is printed on failure.
 */
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/record_reader.h"
#include "json/strict_reader.h"
#include "json/writer.h"

using quorix::json::Decoding;
using quorix::json::Fields;
using quorix::json::parse;
using quorix::json::Value;

namespace {

// Gives depth arrays inside one another: nested(2) is "[[]]", and nested(0) is empty text, which
// is not a JSON value.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictReader, AcceptsExactlyOneValue) {
    struct Case {
        const char *name;
        std::string text;
        bool accepted;
    };
    // The texts with a raw NUL give their length explicitly, since the literal alone would end at
    // the NUL and the case would test something else. The last row puts one object inside 127
    // arrays, which shows that objects and arrays count towards the same limit.
    const Case cases[] = {
        {"object", R"({"a":1})", true},
        {"surrounding blanks", " \t{\"a\":1}\r\n", true},
        {"trailing text", R"({"a":1} x)", false},
        {"two values", R"({} {})", false},
        {"empty", "", false},
        {"bare word", "nope", false},
        {"lone surrogate", R"("\ud800")", false},
        {"paired surrogate", R"("\ud83d\ude00")", true},
        {"invalid utf-8 in string", "\"\xff\"", false},
        {"comment", "{} // x", false},
        {"NUL after the value", std::string("{}\0x", 4), false},
        {"NUL alone after the value", std::string("1\0", 2), false},
        {"raw NUL inside a string", std::string("\"a\0\"", 4), false},
        {"escaped NUL inside a string", R"("a\u0000")", true},
        {"depth 127", nested(127), true},
        {"depth 128", nested(128), false},
        {"depth 128 of objects", std::string(127, '[') + "{\"a\":1}" + std::string(127, ']'), false},
    };
    for (const auto &c : cases) EXPECT_EQ(parse(c.text).has_value(), c.accepted) << c.name;
}

TEST(StrictReader, NumbersKeepTheirKind) {
    struct Case {
        const char *text;
        bool is_i64, is_u64, is_u32;
    };
    // The rows sit on both sides of each range's edge. One past either 64-bit end, such as
    // 18446744073709551616, the parser falls back to a float, so every integer view is empty. 1.0
    // and 1e2 are refused as integers although their values are whole, because the kind comes from
    // how the number is written.
    const Case cases[] = {
        {"0", true, true, true},
        {"-1", true, false, false},
        {"4294967295", true, true, true},
        {"4294967296", true, true, false},
        {"18446744073709551615", false, true, false},
        {"18446744073709551616", false, false, false},
        {"-9223372036854775808", true, false, false},
        {"-9223372036854775809", false, false, false},
        {"1.0", false, false, false},
        {"1e2", false, false, false},
        {"2.5", false, false, false},
    };
    for (const auto &c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->as_i64().has_value(), c.is_i64) << c.text;
        EXPECT_EQ(v->as_u64().has_value(), c.is_u64) << c.text;
        EXPECT_EQ(v->as_u32().has_value(), c.is_u32) << c.text;
        // Holds for every row, since as_f64 accepts all three number kinds, even where it has to
        // round.
        EXPECT_TRUE(v->as_f64().has_value()) << c.text;
    }
}

// The record reader over a plain parsed value, as the engine reads request parameters: no positions.
bool reads(const std::string &text, const std::function<void(Fields &)> &read) {
    // The text must be valid JSON, because the value is dereferenced below; the expectation only
    // reports a text that is not. Malformed input belongs in the parse tests.
    auto v = parse(text);
    EXPECT_TRUE(v) << text;
    Decoding decoding;
    // Fields gets the tree held by v, which stays alive until the callback has run.
    Fields fields(decoding, *v);
    read(fields);
    return decoding.ok();
}

TEST(RecordReader, DuplicateKnownMembersAreRefusedUnknownIgnored) {
    auto v = parse(R"({"name":"a","name":"b","other":1,"other":2})");
    ASSERT_TRUE(v);
    Decoding decoding;
    Fields fields(decoding, *v);
    (void)fields.text("name");
    // The fault comes from asking for "name". The equally repeated "other" is never asked for, and
    // the second half of the test shows that it does no harm by itself.
    ASSERT_FALSE(decoding.ok());
    EXPECT_EQ(decoding.error(), "duplicate field `name`") << "no position without a document";
    // A lenient reading keeps the last one.
    EXPECT_EQ(*v->last("name")->as_string(), "b");
    EXPECT_TRUE(reads(R"({"name":"a","other":1,"other":2})", [](Fields &f) {
        EXPECT_EQ(f.text("name"), "a");
        EXPECT_EQ(f.nullable_text("missing"), std::nullopt);
    }));
}

TEST(RecordReader, PresenceRules) {
    // Each member stands for one kind of value; big is the largest unsigned 64-bit number, so it
    // fits neither the signed nor the 32-bit reads.
    const std::string record = R"({"s":"x","n":null,"i":-3,"f":1.5,"b":true,"big":18446744073709551615})";
    struct Case {
        const char *name;
        std::function<void(Fields &)> read;
        bool ok;
    };
    // Each row is checked twice: the callback compares the value it read, and ok tells whether the
    // read may leave a fault behind. Three rules show in the rows: a plain read needs the member
    // present and not null, a nullable read takes null or absence as nullopt, and a read with a
    // default forgives absence but not null. The value read tells the last two apart, with a
    // pointer to a null value for null and nullptr for absence.
    const Case cases[] = {
        {"a string", [](Fields &f) { EXPECT_EQ(f.text("s"), "x"); }, true},
        {"null is not a string", [](Fields &f) { (void)f.text("n"); }, false},
        {"a required member is absent", [](Fields &f) { (void)f.text("absent"); }, false},
        {"wrong type", [](Fields &f) { (void)f.text("i"); }, false},
        {"a signed integer", [](Fields &f) { EXPECT_EQ(f.i64("i"), -3); }, true},
        {"a fraction is not an integer", [](Fields &f) { (void)f.i64("f"); }, false},
        {"beyond the signed range", [](Fields &f) { (void)f.i64("big"); }, false},
        {"an optional text may be null", [](Fields &f) { EXPECT_EQ(f.nullable_text("n"), std::nullopt); }, true},
        {"an optional integer may be absent", [](Fields &f) { EXPECT_EQ(f.nullable_i64("absent"), std::nullopt); },
         true},
        {"an optional integer may be null", [](Fields &f) { EXPECT_EQ(f.nullable_i64("n"), std::nullopt); }, true},
        {"an optional number, integer or not", [](Fields &f) { EXPECT_EQ(f.nullable_f64("i"), -3.0); }, true},
        {"an optional number may be null", [](Fields &f) { EXPECT_EQ(f.nullable_f64("n"), std::nullopt); }, true},
        {"a text is not a number", [](Fields &f) { (void)f.nullable_f64("s"); }, false},
        {"negative is not unsigned", [](Fields &f) { (void)f.nullable_u64("i"); }, false},
        {"beyond 32 bits", [](Fields &f) { (void)f.nullable_u32("big"); }, false},
        {"a default for an absent member", [](Fields &f) { EXPECT_TRUE(f.boolean_or("absent", true)); }, true},
        {"null is refused where a default exists", [](Fields &f) { (void)f.boolean_or("n", false); }, false},
        {"a present boolean beats its default", [](Fields &f) { EXPECT_TRUE(f.boolean_or("b", false)); }, true},
        {"any value", [](Fields &f) { EXPECT_TRUE(f.value("n")->is_null()); }, true},
        {"any value, absent", [](Fields &f) { EXPECT_EQ(f.value("absent"), nullptr); }, true},
    };
    for (const Case &c : cases) EXPECT_EQ(reads(record, c.read), c.ok) << c.name;
}

TEST(RecordReader, U32TakesOnlyIntegersInRange) {
    struct Case {
        const char *text;
        bool accepted;
    };
    // 0.0 and 0e0 are refused because they parse as floats, even though they equal zero. A
    // repeated member is refused even when both values agree, and [0] fails because it is not an
    // object.
    const Case cases[] = {
        {R"({"v":0})", true},           {R"({"v":4294967295})", true}, {R"({"v":4294967296})", false},
        {R"({"v":-1})", false},         {R"({"v":0.0})", false},       {R"({"v":0e0})", false},
        {R"({"v":"0"})", false},        {R"({"v":null})", false},      {R"({})", false},
        {R"({"v":0,"v":0})", false},    {R"([0])", false},
    };
    for (const auto &c : cases) EXPECT_EQ(reads(c.text, [](Fields &f) { (void)f.u32("v"); }), c.accepted) << c.text;
}

TEST(Writer, SortedKeysAtEveryLevelAndSafeNumbers) {
    // Keys are compared by byte, so "Beta" comes first: B is 0x42 and a is 0x61. The nested object
    // is sorted in the same way, b before y.
    nlohmann::json value = {{"zeta", 1}, {"alpha", {{"y", nullptr}, {"b", 2}}}, {"Beta", 0.5}};
    EXPECT_EQ(quorix::json::dump(value), R"({"Beta":0.5,"alpha":{"b":2,"y":null},"zeta":1})");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
    // The digits past 0.1 are the float's true value; they show that widening adds no rounding of
    // its own.
    EXPECT_EQ(quorix::json::dump(quorix::json::widen(0.1f)), "0.10000000149011612");
    // The fraction is kept in the output, so reading the text back gives a float again and not an
    // integer.
    EXPECT_EQ(quorix::json::dump(nlohmann::json(1.0)), "1.0");
    // Both 64-bit extremes are printed digit for digit, which a detour through double could not
    // do.
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    // The literals are split because a hexadecimal escape takes every hex digit that follows, and
    // b is one: "\xffb" would be read as a single escape.
    EXPECT_EQ(quorix::json::dump(nlohmann::json("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
