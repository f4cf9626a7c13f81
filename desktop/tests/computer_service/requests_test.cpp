// The JSON body reader of the POST routes: content types, and the four request types with their refusals.
#include <gtest/gtest.h>

#include "computer_service/requests.h"

namespace {

using namespace quorix::computer;

TEST(ContentType, AcceptsJsonAndJsonSuffixedApplicationTypes) {
    struct Case {
        std::optional<std::string_view> value;
        bool json;
    };
    const Case cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON", true},
        {"application/x+json", true},
        {"application/problem+json;charset=utf-8", true},
        {std::nullopt, false},
        {"", false},
        {"text/plain", false},
        {"text/json", false},
        {"application/jsonx", false},
        {"application/+json", false},
        {"application/json\x7f", false},
        {"application/js on", false},
        {"application", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_json_content_type(c.value), c.json) << (c.value ? std::string(*c.value) : "(none)");
}

// The reader's answer to a body: the status (0 when the body was read) and its text.
template <class T>
std::pair<unsigned, std::string> outcome(std::string_view body, BodyReader<T> read) {
    auto request = read_json_body(body, read);
    if (request) return {0, ""};
    return {request.error().status, request.error().body};
}

TEST(JsonBody, ReadsTheRequestTypesAndRefusesEveryOtherShape) {
    struct Case {
        const char *name;
        std::pair<unsigned, std::string> got;
        unsigned status;
        std::string text;  // the whole text, or its beginning when it ends with "..."
    };
    const std::string shape = "Failed to deserialize the JSON body into the target type: ";
    const Case cases[] = {
        {"lease with every key", outcome(R"({"sessionId":"s","targetId":"window:1","ttlSeconds":60})", read_lease_request), 0, ""},
        {"lease, ttl null", outcome(R"({"sessionId":"s","targetId":"t","ttlSeconds":null})", read_lease_request), 0, ""},
        {"lease, ttl absent", outcome(R"({"sessionId":"s","targetId":"t"})", read_lease_request), 0, ""},
        {"lease, unknown key", outcome(R"({"sessionId":"s","targetId":"t","extra":1})", read_lease_request), 422,
         shape + "unknown field `extra`, expected one of `sessionId`, `targetId`, `ttlSeconds` at line 1 column 41"},
        {"lease, sessionId twice", outcome(R"({"sessionId":"s","sessionId":"s","targetId":"t"})", read_lease_request),
         422, shape + "duplicate field `sessionId` at line 1 column 32"},
        {"lease, ttl as text", outcome(R"({"sessionId":"s","targetId":"t","ttlSeconds":"60"})", read_lease_request),
         422, shape + "invalid type: a string, expected an integer from 0 to 18446744073709551615..."},
        {"lease, ttl -1", outcome(R"({"sessionId":"s","targetId":"t","ttlSeconds":-1})", read_lease_request), 422,
         shape + "invalid value: integer `-1`..."},
        {"lease, ttl 1.5", outcome(R"({"sessionId":"s","targetId":"t","ttlSeconds":1.5})", read_lease_request), 422,
         shape + "invalid type: a floating-point number..."},
        {"lease, no targetId", outcome(R"({"sessionId":"s"})", read_lease_request), 422,
         shape + "missing field `targetId`..."},
        {"lease, a list", outcome("[]", read_lease_request), 422,
         shape + "invalid type: a list, expected struct LeaseRequest at line 1 column 2"},
        {"use, unknown key", outcome(R"({"sessionId":"s","leaseId":"l","x":1})", read_lease_use_request), 422,
         shape + "unknown field `x`, expected `sessionId` or `leaseId`..."},
        {"launch", outcome(R"({"sessionId":"s","bundleId":"a.b"})", read_launch_request), 0, ""},
        {"launch, unknown key", outcome(R"({"sessionId":"s","bundleId":"a.b","x":1})", read_launch_request), 422,
         shape + "unknown field `x`..."},
        {"not JSON", outcome("sessionId=s", read_lease_request), 400,
         "Failed to parse the request body as JSON: syntax error while parsing value..."},
        {"trailing text", outcome(R"({"sessionId":"s","targetId":"t"} {})", read_lease_request), 400,
         "Failed to parse the request body as JSON: ..."},
        {"cut short", outcome(R"({"sessionId":"s")", read_lease_request), 400,
         "Failed to parse the request body as JSON: ..."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got.first, c.status) << c.name << ": " << c.got.second;
        if (c.text.ends_with("..."))
            EXPECT_TRUE(c.got.second.starts_with(c.text.substr(0, c.text.size() - 3))) << c.name << ": " << c.got.second;
        else
            EXPECT_EQ(c.got.second, c.text) << c.name;
    }
}

ActRequest act(std::string_view action) {
    auto request = read_json_body(R"({"sessionId":"s","leaseId":"l","action":)" + std::string(action) + "}",
                                  read_act_request);
    EXPECT_TRUE(request.ok()) << action << ": " << (request ? "" : request.error().body);
    return request ? std::move(request.value()) : ActRequest{};
}

TEST(JsonBody, ReadsTheActionsTaggedByKind) {
    auto click = std::get<ClickAction>(act(R"({"kind":"click","x":10,"y":20.5})").action);
    EXPECT_EQ(click.x, 10);
    EXPECT_EQ(click.y, 20.5);
    EXPECT_EQ(click.button, MouseButton::Left);
    EXPECT_EQ(std::get<ClickAction>(act(R"({"kind":"click","x":1,"y":2,"button":null})").action).button, MouseButton::Left);
    EXPECT_EQ(std::get<ClickAction>(act(R"({"y":2,"button":"right","x":1,"kind":"click"})").action).button,
              MouseButton::Right);
    EXPECT_EQ(std::get<TypeAction>(act(R"({"kind":"type","text":"a\tb"})").action).text, "a\tb");
    EXPECT_EQ(std::get<KeyAction>(act(R"({"kind":"key","key":"delete"})").action).key, KeyName::Delete);
    EXPECT_EQ(std::get<KeyAction>(act(R"({"kind":"key","key":"down"})").action).key, KeyName::Down);
}

TEST(JsonBody, RefusesActionsOfAnUnknownKindOrWithForeignKeys) {
    struct Case {
        const char *action;
        const char *detail;  // the beginning of the detail
    };
    const Case cases[] = {
        {R"({"kind":"scroll"})", "unknown variant `scroll`, expected one of `click`, `type`, `key`"},
        {R"({"kind":"Click","x":1,"y":2})", "unknown variant `Click`"},
        {R"({"x":1,"y":2})", "missing field `kind`"},
        {R"({"kind":"key","key":"enter"})",
         "unknown variant `enter`, expected one of `return`, `tab`, `escape`, `space`, `delete`, `left`, `right`, "
         "`up`, `down`"},
        {R"({"kind":"key","key":"Return"})", "unknown variant `Return`"},
        {R"({"kind":"click","x":1,"y":2,"button":"middle"})", "unknown variant `middle`, expected `left` or `right`"},
        {R"({"kind":"key","key":"tab","text":"x"})", "unknown field `text`"},
        {R"({"kind":"click","x":"1","y":2})", "invalid type: a string, expected a number"},
        {R"({"kind":"type","text":"a","text":"b"})", "duplicate field `text`"},
        {R"("click")", "invalid type: a string, expected internally tagged enum ComputerAction"},
    };
    for (const auto &c : cases) {
        auto request = read_json_body(R"({"sessionId":"s","leaseId":"l","action":)" + std::string(c.action) + "}",
                                      read_act_request);
        ASSERT_FALSE(request.ok()) << c.action;
        EXPECT_EQ(request.error().status, 422u) << c.action;
        const std::string prefix = "Failed to deserialize the JSON body into the target type: " + std::string(c.detail);
        EXPECT_TRUE(request.error().body.starts_with(prefix)) << c.action << ": " << request.error().body;
    }
}

}  // namespace
