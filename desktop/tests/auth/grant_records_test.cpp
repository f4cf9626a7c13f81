// Reading the device authorization's answers as the account API writes them: the start answer's integers,
// the token answer tagged by `status` wherever it stands, and the personal account record, each with the
// fault that makes the answer invalid.
#include "auth/device_authorization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "auth/envelope.h"
#include "auth/grant_records.h"

namespace {

using quorix::auth::decode_envelope_text;
using quorix::auth::TokenData;
using quorix::auth::TokenGrant;
using testing::StartsWith;

// Puts `data` under the envelope's `data` member, decodes it with `read`, and folds the outcome
// into one string, so a single comparison covers success ("decoded") and failure (the error
// sentence). The label handed to the decoder is "token" whatever the payload, which is why the
// start and account tests below also expect "invalid token response".
template <class Payload>
std::string fault_of(const std::string &data, quorix::auth::PayloadReader<Payload> read) {
    auto result = decode_envelope_text<Payload>(R"({"data":)" + data + "}", "token", read);
    return result.ok() ? "decoded" : result.error();
}

// The members of a complete grant without braces and without `status`, so a test can put the tag
// before them, after them or nowhere. There is no trailing comma: text appended after it has to
// begin with one.
constexpr const char *kGranted =
    R"("connectionType":"workspace","token":"qrx_t","tokenType":"Bearer","expiresAt":"2030-01-01T00:00:00Z",)"
    R"("scopes":["tasks:read"],"user":{"id":"u"})";

TEST(GrantRecords, StartDataIntegersAreUnsignedWholeNumbers) {
    // `expires_in` is spliced in as raw JSON, so a case can pass a float, a quoted number or null,
    // none of which an integer parameter could carry.
    const auto start = [](const std::string &expires_in) {
        return fault_of<quorix::auth::StartData>(
            R"({"deviceCode":"d","userCode":"U","verificationUri":"https://x","interval":5,"expiresIn":)" + expires_in + "}",
            &quorix::auth::read_start_data);
    };
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value; a signed field or a
    // detour through double would lose it.
    EXPECT_EQ(start("18446744073709551615"), "decoded");
    EXPECT_EQ(start("0"), "decoded");
    // Each of these is well-formed JSON, so the refusal comes from the member and not from the
    // parser. 1.0 and 1e3 are whole in value but written as floats, and that is enough to refuse
    // them.
    for (const char *bad : {"-1", "1.0", "1e3", "\"600\"", "null"}) {
        EXPECT_THAT(start(bad), StartsWith("Quorix returned an invalid token response: invalid ")) << bad;
    }
    EXPECT_THAT(fault_of<quorix::auth::StartData>(R"({"deviceCode":"d","userCode":"U","verificationUri":"v","expiresIn":1})",
                                                 &quorix::auth::read_start_data),
                StartsWith("Quorix returned an invalid token response: missing field `interval`"));
}

TEST(GrantRecords, TokenDataIsTaggedByStatusWhereverItStands) {
    const auto read = [](const std::string &data) {
        return decode_envelope_text<TokenData>(R"({"data":)" + data + "}", "token", &quorix::auth::read_token_data);
    };
    // Pending reads nothing else, so members of any shape pass.
    auto pending = read(R"({"token":5,"status":"pending","token":null})");
    ASSERT_TRUE(pending.ok()) << pending.error();
    EXPECT_TRUE(std::holds_alternative<quorix::auth::TokenPending>(pending.value()));

    // Here the tag comes after the members it governs, so the reader cannot count on meeting
    // `status` first.
    auto granted = read(std::string("{") + kGranted + R"(,"refreshToken":null,"workspace":null,"status":"granted"})");
    ASSERT_TRUE(granted.ok()) << granted.error();
    const auto &grant = std::get<TokenGrant>(granted.value());
    EXPECT_EQ(grant.token, "qrx_t");
    EXPECT_EQ(grant.refresh_token, std::nullopt);
    // `refreshExpiresAt` is absent from the answer while `refreshToken` is null; both end up as
    // nullopt.
    EXPECT_EQ(grant.refresh_expires_at, std::nullopt);
    EXPECT_EQ(grant.workspace.has_value(), false);
    EXPECT_EQ(grant.user.id, "u");

    // Each fault is the start of what follows the common sentence. The "team" row also lacks the
    // token and the user, yet the bad variant is what gets reported. The duplicate row works
    // because kGranted already holds a `token`.
    const struct {
        std::string data;
        const char *fault;
    } faults[] = {
        {std::string("{") + kGranted + "}", "missing field `status`"},
        {R"({"status":"denied"})", "unknown variant `denied`, expected `pending` or `granted`"},
        {R"({"status":"granted","connectionType":"team"})", "unknown variant `team`, expected `workspace` or `personal`"},
        {std::string(R"({"status":"granted",)") + kGranted + R"(,"token":"again"})", "duplicate field `token`"},
        {R"({"status":"granted","connectionType":"personal","token":"t","tokenType":"Bearer","expiresAt":"x","scopes":[]})",
         "missing field `user`"},
        {std::string(R"({"status":"granted",)") + kGranted + R"(,"workspace":{"id":7,"slug":"s"}})", "invalid type"},
    };
    for (const auto &f : faults) {
        auto result = read(f.data);
        // Stops the test here, because error() on the next line needs a failed result.
        ASSERT_FALSE(result.ok()) << f.data;
        EXPECT_THAT(result.error(), StartsWith(std::string("Quorix returned an invalid token response: ") + f.fault))
            << f.data;
    }
}

TEST(GrantRecords, PersonalAccountRecordNamesTheFirstMissingMember) {
    const auto read = [](const std::string &assistant) {
        return fault_of<quorix::auth::PersonalAssistantEnvelopeData>(
            R"({"identity":{"id":"u","email":"e","label":"l"},"assistant":)" + assistant + "}",
            &quorix::auth::read_personal_assistant_envelope_data);
    };
    // Holds the assistant's members except `memoryCount`, which each case appends. `preferredName`
    // is left out as well, and the first case still decodes, so that member is optional.
    const std::string all =
        R"("assistantName":"Z","locale":"en","enabled":true,"memoryEnabled":true,"memoryCaptureMode":"review",)"
        R"("memoryPaused":false,"onboardingState":"completed")";
    // 4294967295 is 2^32 - 1, the top of an unsigned 32-bit count. One more is still an integer
    // but out of range, hence "invalid value", whereas 1.5 is the wrong kind of number, hence
    // "invalid type".
    EXPECT_EQ(read("{" + all + R"(,"memoryCount":4294967295})"), "decoded");
    EXPECT_THAT(read("{" + all + R"(,"memoryCount":4294967296})"), StartsWith("Quorix returned an invalid token response: invalid value"));
    EXPECT_THAT(read("{" + all + R"(,"memoryCount":1.5})"), StartsWith("Quorix returned an invalid token response: invalid type"));
    EXPECT_THAT(read(R"({"memoryCount":1,"enabled":true})"),
                StartsWith("Quorix returned an invalid token response: missing field `assistantName`"));
    // `enabled` is missing too, but `locale` is named: the report follows the record's own member
    // order, not the order in which the JSON lists what it has.
    EXPECT_THAT(read(R"({"assistantName":"Z","memoryCount":1,"onboardingState":"x"})"),
                StartsWith("Quorix returned an invalid token response: missing field `locale`"));
}

}  // namespace
