#include <string>

#include <gtest/gtest.h>

#include "json/strict_reader.h"
#include "json/writer.h"

using quorix::json::ObjectReader;
using quorix::json::parse;
using quorix::json::Value;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictReader, AcceptsExactlyOneValue) {
    struct Case {
        const char *name;
        std::string text;
        bool accepted;
    };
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
        EXPECT_TRUE(v->as_f64().has_value()) << c.text;
    }
}

TEST(StrictReader, DuplicateKnownMembersAreRefusedUnknownIgnored) {
    auto v = parse(R"({"name":"a","name":"b","other":1,"other":2})");
    ASSERT_TRUE(v);
    auto reader = ObjectReader::of(*v);
    ASSERT_TRUE(reader);
    std::string name;
    EXPECT_FALSE(reader->required_string("name", name));
    // A lenient reading keeps the last one.
    EXPECT_EQ(*v->last("name")->as_string(), "b");
    std::optional<std::string> missing;
    EXPECT_TRUE(reader->optional_string("missing", missing));
    EXPECT_FALSE(missing);
}

TEST(StrictReader, PresenceRules) {
    auto v = parse(R"({"s":"x","n":null,"i":-3,"f":1.5,"b":true})");
    ASSERT_TRUE(v);
    auto r = *ObjectReader::of(*v);
    std::string s;
    std::int64_t i = 0;
    bool b = false;
    std::optional<std::string> os;
    std::optional<std::int64_t> oi;
    std::optional<std::uint64_t> ou;

    EXPECT_TRUE(r.required_string("s", s));
    EXPECT_FALSE(r.required_string("n", s)) << "null is not a string";
    EXPECT_FALSE(r.required_string("absent", s));
    EXPECT_FALSE(r.required_string("i", s)) << "wrong type";
    EXPECT_TRUE(r.required_i64("i", i));
    EXPECT_EQ(i, -3);
    EXPECT_FALSE(r.required_i64("f", i)) << "fraction is not an integer";
    EXPECT_TRUE(r.optional_string("n", os));
    EXPECT_FALSE(os);
    EXPECT_TRUE(r.optional_i64("absent", oi));
    EXPECT_FALSE(r.optional_u64("i", ou)) << "negative is not unsigned";
    EXPECT_TRUE(r.defaulted_bool("absent", true, b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(r.defaulted_bool("n", false, b)) << "null is refused where a default exists";
    EXPECT_TRUE(r.defaulted_bool("b", false, b));
    EXPECT_TRUE(b);
}

TEST(StrictReader, RequiredU32TakesOnlyIntegersInRange) {
    struct Case {
        const char *text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"v":0})", true},           {R"({"v":4294967295})", true}, {R"({"v":4294967296})", false},
        {R"({"v":-1})", false},         {R"({"v":0.0})", false},       {R"({"v":0e0})", false},
        {R"({"v":"0"})", false},        {R"({"v":null})", false},      {R"({})", false},
        {R"({"v":0,"v":0})", false},
    };
    for (const auto &c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        std::uint32_t out = 7;
        EXPECT_EQ(ObjectReader::of(*v)->required_u32("v", out), c.accepted) << c.text;
    }
}

TEST(Writer, SortedKeysAtEveryLevelAndSafeNumbers) {
    nlohmann::json value = {{"zeta", 1}, {"alpha", {{"y", nullptr}, {"b", 2}}}, {"Beta", 0.5}};
    EXPECT_EQ(quorix::json::dump(value), R"({"Beta":0.5,"alpha":{"b":2,"y":null},"zeta":1})");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(quorix::json::dump(quorix::json::widen(0.1f)), "0.10000000149011612");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(1.0)), "1.0");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(quorix::json::dump(nlohmann::json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(quorix::json::dump(nlohmann::json("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
