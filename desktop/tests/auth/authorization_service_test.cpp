// The authorization service's calls against the fake workspace service over real TLS, trusted only through
// SSL_CERT_FILE: the workspace authority and its record, the envelope's size limit and sentences, sign-out,
// and what never leaves the client (a User-Agent, the token in a text, a request through a proxy).
#include "auth/authorization_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "async_runtime/runtime.h"
#include "auth/envelope.h"
#include "auth/messages.h"
#include "fake_workspace/fake_workspace.h"
#include "idle_listener.h"
#include "../keychain/memory_secret_store.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quorix::async::Task;
using quorix::auth::AuthorityData;
using quorix::auth::AuthorizationService;
using quorix::auth::kMaxResponseBytes;
using quorix::testing::Answer;
using quorix::testing::Gate;
using quorix::testing::IdleListener;
using quorix::testing::Pause;
using quorix::testing::ScopedEnv;
using quorix::testing::TrustedFakeWorkspace;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
namespace messages = quorix::auth::messages;
namespace fake_account = quorix::testing::fake_account;

namespace {

// The text contains a distinctive word, so a test can search for a fragment of the token as well
// as for the whole of it.
constexpr const char *kToken = "qrx_SECRET_test_token_9431";

// The fake's authority record, as a JSON value a row can change.
json authority_record() {
    return {{"id", "ws-1"},
            {"name", "Acme"},
            {"vertical", "legal"},
            {"readOnly", true},
            {"scopes", {"tasks:read"}},
            {"authorization", {{"rbacAvailable", true}, {"allowAll", false}, {"permissionKeys", {"a.b"}}}},
            {"profile", {{"catalogVersion", 1}, {"entitlementKeys", json::array()}, {"experienceGroups", {"workspace"}}}},
            {"principal", {{"id", "u-1"}, {"email", "e@x.io"}, {"label", "Eve"}, {"membershipRole", "member"}}}};
}

// A payload reader that accepts any JSON and reports no decoding error, for calls where only the
// envelope and the member names matter.
json any_value(quorix::json::Decoding &, const quorix::json::Value &value) { return value.to_json(); }

std::string envelope_of(const json &data) { return json{{"data", data}}.dump(); }

// A body nested `depth` levels deep that is otherwise a valid authority envelope: the extra member holds
// arrays inside arrays, and the envelope and the record are the first two levels.
std::string envelope_nested(std::size_t depth) {
    // The envelope holds nothing but the record, so the text ends in two closing braces, which are
    // taken off and put back after the new member. For depth 127 the member holds 125 nested
    // arrays, which with the envelope and the record makes 127 levels. The depth must be at least
    // 2, or the unsigned subtraction wraps.
    std::string body = envelope_of(authority_record());
    body.pop_back();  // the envelope's "}"
    body.pop_back();  // the record's "}"
    body += ",\"extra\":" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
    return body;
}

// An envelope of the fake's authority padded with an extra member to exactly `size` bytes.
std::string envelope_of_size(std::size_t size) {
    // Measured with empty padding first, so the member's name and quotes are already counted; each
    // p then adds exactly one byte, as it needs no escaping. The size must not be below the bare
    // length, or the subtraction wraps.
    json envelope = {{"data", authority_record()}, {"padding", ""}};
    const std::size_t bare = envelope.dump().size();
    envelope["padding"] = std::string(size - bare, 'p');
    return envelope.dump();
}

class AuthorizationServiceTest : public ::testing::Test {
protected:
    // Creation reads QUORIX_API_BASE, so the value in force at the moment of this call decides
    // which origin the service asks. Tests that change the environment do so before calling it.
    // Stall tests pass a short limit to stay quick.
    std::shared_ptr<AuthorizationService> service(std::chrono::milliseconds timeout = 15s) {
        auto made = AuthorizationService::create(fake_.folder() / "profiles.json",
                                                 quorix::keychain::Keychain(std::make_shared<quorix::testing::MemorySecretStore>()),
                                                 {.request_timeout = timeout});
        EXPECT_TRUE(made.ok()) << made.error();
        return made.value();
    }

    // Blocks the test thread until the call has ended, so the referenced service outlives the
    // coroutine that uses it.
    quorix::Result<AuthorityData> authority(const AuthorizationService &s, std::string token = kToken) {
        return runtime_.block_on(s.authority(std::move(token)));
    }
    quorix::Status revoke(const AuthorizationService &s, std::string origin, std::string token = kToken) {
        return runtime_.block_on(s.revoke_token(std::move(origin), std::move(token)));
    }

    // The order of these members matters. The fake must exist before its origin can be put into
    // the environment, and destruction runs backwards, so the runtime goes first, while the fake
    // and the variable are still in place.
    TrustedFakeWorkspace fake_;
    ScopedEnv api_base_{"QUORIX_API_BASE", fake_.origin()};
    quorix::async::Runtime runtime_{{.workers = 2, .blocking_threads = 1}};
};

TEST_F(AuthorizationServiceTest, AuthorityAsksTheApiBaseWithTheBearerAndReadsTheRecord) {
    const auto s = service();
    // Nothing is scripted here, so the fake gives its default answer, and the values are compared
    // with the constants for its account.
    const auto result = authority(*s);
    ASSERT_TRUE(result.ok()) << result.error();
    const AuthorityData &a = result.value();
    EXPECT_EQ(a.id, fake_account::kWorkspaceId);
    EXPECT_EQ(a.name, fake_account::kWorkspaceName);
    EXPECT_EQ(a.vertical, fake_account::kVertical);
    EXPECT_FALSE(a.read_only);
    EXPECT_EQ(a.scopes, fake_account::workspace_scopes());
    EXPECT_TRUE(a.authorization.rbac_available);
    EXPECT_FALSE(a.authorization.allow_all);
    EXPECT_EQ(a.authorization.permission_keys.size(), 4u);
    EXPECT_EQ(a.profile.catalog_version, 1);
    EXPECT_EQ(a.profile.experience_groups, std::vector<std::string>{"workspace"});
    ASSERT_TRUE(a.principal.has_value());
    EXPECT_EQ(a.principal->id, fake_account::kUserId);
    EXPECT_EQ(a.principal->email, fake_account::kUserEmail);
    EXPECT_EQ(a.principal->label, fake_account::kUserLabel);
    EXPECT_EQ(a.principal->membership_role, fake_account::kMembershipRole);

    // at() throws when no request was recorded, which fails the test instead of reading past the
    // end.
    const auto sent = fake_.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/api/v1/workspace");
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(sent.header("User-Agent"), std::nullopt);
}

TEST_F(AuthorizationServiceTest, AuthorityRecordsAreReadByTheApisRules) {
    // Built with an empty detail, the sentence serves as the prefix that each refusal must start
    // with; the row then names the part that tells the cause.
    const std::string invalid = messages::invalid_response("workspace", "");
    // Each row changes its own fresh copy of the record, so one row's change cannot reach the
    // next.
    const auto with = [](auto change) {
        json record = authority_record();
        change(record);
        return envelope_of(record);
    };
    // Rows sit on both sides of each boundary: catalogVersion 255 passes and 256 does not, nesting
    // 127 passes and 128 does not. An absent email is accepted but a null one is refused, while
    // the principal may be either. The duplicate data member is spliced together as text, because
    // a json object keeps one value per key.
    const struct {
        const char *name;
        std::string body;
        std::string error;  // a part of the sentence; empty: accepted
    } cases[] = {
        {"principal null", with([](json &r) { r["principal"] = nullptr; }), ""},
        {"principal absent", with([](json &r) { r.erase("principal"); }), ""},
        {"email absent", with([](json &r) { r["principal"].erase("email"); }), ""},
        {"catalogVersion 255", with([](json &r) { r["profile"]["catalogVersion"] = 255; }), ""},
        {"other envelope members", R"({"meta":{"v":2},"data":)" + authority_record().dump() + R"(,"links":[]})", ""},
        {"unknown record members", with([](json &r) { r["principal"]["avatar"] = {{"x", 1}}; }), ""},
        {"depth 127", envelope_nested(127), ""},
        {"label missing", with([](json &r) { r["principal"].erase("label"); }), "missing field `label`"},
        {"email null", with([](json &r) { r["principal"]["email"] = nullptr; }), "invalid type: null"},
        {"catalogVersion 256", with([](json &r) { r["profile"]["catalogVersion"] = 256; }),
         "invalid value: integer `256`"},
        {"catalogVersion 1.5", with([](json &r) { r["profile"]["catalogVersion"] = 1.5; }),
         "invalid type: a floating-point number"},
        {"catalogVersion \"1\"", with([](json &r) { r["profile"]["catalogVersion"] = "1"; }),
         "invalid type: a string"},
        {"readOnly null", with([](json &r) { r["readOnly"] = nullptr; }), "invalid type: null"},
        {"data missing", R"({"date":{}})", "missing field `data`"},
        {"data twice", R"({"data":)" + authority_record().dump() + R"(,"data":{}})", "duplicate field `data`"},
        {"envelope not an object", "[]", "invalid type: a list, expected an object"},
        {"text after the value", envelope_of(authority_record()) + " x", "syntax error"},
        {"depth 128", envelope_nested(128), "nesting deeper than 127 levels"},
        {"empty body", "", "syntax error"},
    };
    const auto s = service();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One scripted answer is used up by one call, which keeps rows and answers in step.
        fake_.script("GET", "/api/v1/workspace", Answer::json(200, c.body));
        const auto result = authority(*s);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << result.error();
            continue;
        }
        // A row accepted by mistake ends the test here, because there would be no error to
        // compare.
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error(), StartsWith(invalid));
        EXPECT_THAT(result.error(), HasSubstr(c.error));
    }
}

TEST_F(AuthorizationServiceTest, PrincipalAndEmailDefaultsAreNoneAndEmpty) {
    json record = authority_record();
    record["principal"].erase("email");
    // Answers are given in the order they are scripted: first the record without an email, then
    // the one without a principal. The two calls below rely on that order.
    fake_.script("GET", "/api/v1/workspace", Answer::json(200, envelope_of(record)));
    record.erase("principal");
    fake_.script("GET", "/api/v1/workspace", Answer::json(200, envelope_of(record)));
    const auto s = service();
    const auto without_email = authority(*s);
    ASSERT_TRUE(without_email.ok());
    EXPECT_EQ(without_email.value().principal->email, "");
    EXPECT_EQ(without_email.value().principal->label, "Eve");
    const auto without_principal = authority(*s);
    ASSERT_TRUE(without_principal.ok());
    EXPECT_FALSE(without_principal.value().principal.has_value());
}

TEST_F(AuthorizationServiceTest, AnswerSizesAreJudgedAgainstTheLimit) {
    const std::string too_large = messages::too_large("workspace");
    // The helper has to hit the limit exactly, or the checks on either side of it would prove
    // nothing.
    ASSERT_EQ(envelope_of_size(kMaxResponseBytes).size(), kMaxResponseBytes);

    // Declared above the limit: refused from the headers alone, the body is held back for good.
    Answer declared = Answer::json(200, envelope_of_size(kMaxResponseBytes + 1));
    // Nothing opens this gate, so a client that waited for the body would run into its time limit
    // and report another sentence than the expected one.
    declared.mid_body = Pause{.gate = std::make_shared<Gate>()};
    // Without a declared length, the running count gives up.
    Answer chunked = Answer::json(200, envelope_of_size(kMaxResponseBytes + 1));
    chunked.framing = Answer::Framing::Chunked;
    Answer until_close = Answer::json(200, envelope_of_size(kMaxResponseBytes + 1));
    until_close.framing = Answer::Framing::UntilClose;
    // The limit is inclusive: a body of exactly kMaxResponseBytes must pass both chunked and,
    // further down, with a declared length.
    Answer exact = Answer::json(200, envelope_of_size(kMaxResponseBytes));
    exact.framing = Answer::Framing::Chunked;
    // A declared length the connection does not deliver.
    Answer short_body = Answer::json(200, envelope_of(authority_record()));
    // The bytes that do arrive form a complete, valid envelope. The missing 100 must still make
    // this a failed read, not a success.
    short_body.declared_length = short_body.body.size() + 100;

    const auto s = service(10s);
    for (const auto &answer : {declared, chunked, until_close}) {
        fake_.script("GET", "/api/v1/workspace", answer);
        const auto result = authority(*s);
        // Folding both outcomes into one string makes a wrongly accepted answer show up as such in
        // the failure message.
        EXPECT_EQ(result ? std::string("accepted") : result.error(), too_large);
    }
    fake_.script("GET", "/api/v1/workspace", exact);
    EXPECT_TRUE(authority(*s).ok());
    fake_.script("GET", "/api/v1/workspace", Answer::json(200, envelope_of_size(kMaxResponseBytes)));
    EXPECT_TRUE(authority(*s).ok());
    fake_.script("GET", "/api/v1/workspace", short_body);
    const auto result = authority(*s);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith(messages::could_not_read("workspace", "")));
}

TEST_F(AuthorizationServiceTest, StallsEndWithinTheRequestTimeLimit) {
    // The two stalls fall into different phases and so have different sentences: without headers
    // the workspace could not be verified, and after the headers the answer could not be read. In
    // both, the gate stays shut, so only the client's own limit can end the call.
    Answer before_headers = Answer::json(200, envelope_of(authority_record()));
    before_headers.before_headers = Pause{.gate = std::make_shared<Gate>()};
    Answer mid_body = Answer::json(200, envelope_of(authority_record()));
    mid_body.mid_body = Pause{.gate = std::make_shared<Gate>()};
    mid_body.mid_body_at = 20;
    fake_.script("GET", "/api/v1/workspace", before_headers);
    fake_.script("GET", "/api/v1/workspace", mid_body);

    // Each stalled call lasts for the whole limit, so a short one keeps the test under about a
    // second.
    const auto s = service(400ms);
    const auto no_headers = authority(*s);
    ASSERT_FALSE(no_headers.ok());
    EXPECT_THAT(no_headers.error(), StartsWith(messages::could_not_verify_workspace("Operation timed out")));
    const auto no_body = authority(*s);
    ASSERT_FALSE(no_body.ok());
    EXPECT_THAT(no_body.error(), StartsWith(messages::could_not_read("workspace", "Operation timed out")));
}

TEST_F(AuthorizationServiceTest, RefusedStatusesAndUntrustedServicesHaveTheirSentences) {
    Answer held = Answer::json(500, R"({"error":"boom"})");
    held.mid_body = Pause{.gate = std::make_shared<Gate>()};  // the body of a refusal is never needed
    fake_.script("GET", "/api/v1/workspace", Answer::json(401, "{}"));
    fake_.script("GET", "/api/v1/workspace", held);
    const auto s = service(5s);
    // The second answer's body never comes, so its sentence can only be built from the status
    // line; waiting for the body would end in a timeout after five seconds.
    EXPECT_EQ(authority(*s).error(), "Quorix workspace verification returned HTTP 401 Unauthorized");
    EXPECT_EQ(authority(*s).error(), "Quorix workspace verification returned HTTP 500 Internal Server Error");

    // The variable is cleared before the second service is made, so that service has no reason to
    // accept the fake's certificate.
    ScopedEnv system_trust("SSL_CERT_FILE", std::nullopt);
    const auto untrusting = service();
    EXPECT_THAT(authority(*untrusting).error(),
                StartsWith(messages::could_not_verify_workspace("SSL certificate problem")));
    // Only the two refused calls were recorded. The third failed during the TLS handshake, before
    // any request with its bearer token was sent.
    EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(AuthorizationServiceTest, SignOutPostsTheBearerWithoutBodyToTheGivenOrigin) {
    // The configured base points away from the fake, so requests that reach the fake prove that
    // sign-out uses the origin it is given. It must be set before the service is created.
    ScopedEnv elsewhere("QUORIX_API_BASE", "https://api.example.com");
    Answer redirect = Answer::json(302, "{}");
    // The target is on the same fake, so a client that followed the redirect would leave an extra
    // request in the record.
    redirect.headers.emplace_back("Location", "/api/v1/auth/revoke-elsewhere");
    Answer held_failure = Answer::json(500, "{}");
    held_failure.mid_body = Pause{.gate = std::make_shared<Gate>()};
    // A 401 counts as signed out, since the service no longer knows the token. Other refusals, 404
    // among them, are failures the user is told to retry.
    const struct {
        const char *name;
        Answer answer;
        std::string outcome;
    } cases[] = {
        {"200", Answer::json(200, "{}"), "signed out"},
        {"204", Answer::empty(204), "signed out"},
        {"401", Answer::json(401, R"({"error":"unknown token"})"), "signed out"},
        {"404", Answer::json(404, "{}"), messages::sign_out_status(404)},
        {"500 with its body held back", held_failure, messages::sign_out_status(500)},
        {"302", redirect, messages::sign_out_status(302)},
    };
    const auto s = service(5s);
    ASSERT_EQ(s->api_base(), "https://api.example.com");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script("POST", "/api/v1/auth/revoke", c.answer);
        const auto status = revoke(*s, fake_.origin());
        EXPECT_EQ(status ? std::string("signed out") : status.error(), c.outcome);
    }
    // The rows compare with the same function the product uses, so the full wording is spelled out
    // once here.
    EXPECT_EQ(messages::sign_out_status(404),
              "Quorix secure sign-out returned HTTP 404 Not Found; try again before removing this connection");

    const auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), std::size(cases));  // the redirect was not followed
    for (const auto &request : sent) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/v1/auth/revoke");
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
        // The token travels only in the header; with no body there must be no content type either.
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.header("Content-Type"), std::nullopt);
        EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    }
}

TEST_F(AuthorizationServiceTest, SignOutSendsNothingToASavedOriginThatIsNoHttpsOrigin) {
    // A plain listener that stands ready to be reached, so an attempt to use its http origin would
    // be noticed and not just fail to connect.
    IdleListener plain;
    const auto s = service(2s);
    const std::string refused = messages::could_not_sign_out(messages::kSavedApiBaseNotHttpsOrigin);
    EXPECT_EQ(refused,
              "Could not securely sign out from Quorix; check your connection and try again: the saved Quorix API "
              "address is not an HTTPS origin");
    // Several of these lead to a live server: the plain listener, or the fake with a slash, a path
    // or a capital scheme added. They are refused for their spelling, since a saved origin has to
    // match its own serialisation exactly.
    for (const std::string &origin : {plain.http_origin(), fake_.origin() + "/", fake_.origin() + "/x",
                                      "HTTPS://127.0.0.1:" + std::to_string(fake_.port()), std::string()}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(revoke(*s, origin).error(), refused);
    }
    // Neither server saw anything, so the refusal comes before a connection is used.
    EXPECT_FALSE(plain.was_reached());
    EXPECT_TRUE(fake_.requests().empty());

    // A connection that closes without an answer is no response. (libcurl tries a request once more on a fresh
    // connection when a reused one was found closed, so the fake drops twice.)
    fake_.script("POST", "/api/v1/auth/revoke", Answer::empty(204));
    fake_.script("POST", "/api/v1/auth/revoke", Answer{.drop_instead_of_answer = true}, 2);
    // The successful call leaves behind a connection that the next one may reuse, which is the
    // case in which the request is tried twice.
    EXPECT_TRUE(revoke(*s, fake_.origin()).ok());
    const auto dropped = revoke(*s, fake_.origin());
    ASSERT_FALSE(dropped.ok());
    EXPECT_THAT(dropped.error(), StartsWith(messages::could_not_sign_out("")));
}

TEST_F(AuthorizationServiceTest, LoopbackCallsBypassTheEnvironmentsProxy) {
    // The listener's address goes into the three variables libcurl consults for an https URL,
    // before the service is made. A call that obeyed one of them would reach the listener and not
    // the fake.
    IdleListener proxy;
    ScopedEnv https_proxy("https_proxy", proxy.http_origin());
    ScopedEnv upper("HTTPS_PROXY", proxy.http_origin());
    ScopedEnv all("ALL_PROXY", proxy.http_origin());
    const auto s = service(5s);
    EXPECT_TRUE(authority(*s).ok());
    EXPECT_TRUE(revoke(*s, fake_.origin()).ok());
    EXPECT_FALSE(proxy.was_reached());
}

TEST_F(AuthorizationServiceTest, TheTokenAppearsInNoSentenceAndNotOnStandardError) {
    // The four scripted answers cover different ways to fail: a record that echoes the token but
    // lacks required fields, a stall before the headers, a body cut after 30 bytes, and a 403
    // whose whole body is the token.
    Answer stall = Answer::json(200, "{}");
    stall.before_headers = Pause{.gate = std::make_shared<Gate>()};
    Answer cut = Answer::json(200, envelope_of(authority_record()));
    cut.drop_after_body_bytes = 30;
    fake_.script("GET", "/api/v1/workspace", Answer::json(200, R"({"data":{"id":")" + std::string(kToken) + "\"}}"));
    fake_.script("GET", "/api/v1/workspace", stall);
    fake_.script("GET", "/api/v1/workspace", cut);
    fake_.script("GET", "/api/v1/workspace", Answer::json(403, kToken));

    // Capture starts before the service exists and ends after the block below has destroyed it, so
    // output from its creation and destruction is searched as well.
    testing::internal::CaptureStderr();
    std::vector<std::string> sentences;
    {
        const auto s = service(400ms);
        // Four calls for the four scripted answers, taken in order.
        for (int i = 0; i < 4; ++i) sentences.push_back(authority(*s, kToken).error());
        // This origin is refused as not HTTPS, which adds the sign-out sentence to the collection
        // without a connection.
        sentences.push_back(revoke(*s, "http://127.0.0.1:9", kToken).error());
        // Clearing the trust variable for a new service adds the sentence of a failed TLS
        // handshake.
        ScopedEnv system_trust("SSL_CERT_FILE", std::nullopt);
        sentences.push_back(authority(*service(), kToken).error());
    }
    const std::string standard_error = testing::internal::GetCapturedStderr();
    for (const auto &sentence : sentences) {
        EXPECT_THAT(sentence, Not(HasSubstr(kToken)));
        // Searching for the fragment also catches a sentence that quotes only part of the token.
        EXPECT_THAT(sentence, Not(HasSubstr("SECRET")));
    }
    EXPECT_THAT(standard_error, Not(HasSubstr("SECRET")));
}

// Every default answer of the fake is a success envelope within the size limit; the authority's holds a
// record the product reads. (The other payloads' readers belong to the calls that use them; their tests read
// these same defaults.)
TEST_F(AuthorizationServiceTest, TheFakesDefaultAnswersAreEnvelopesTheProductReads) {
    const auto s = service();
    // Sends one request through the service's own client and decodes the answer as an envelope. It
    // returns the status beside the payload, because an empty 204 has no payload to judge.
    const auto call = [&](std::string method, std::string path, std::optional<std::string> body) {
        quorix::http::Request request{.method = std::move(method), .url = fake_.origin() + path};
        request.headers = {quorix::http::bearer(kToken), quorix::http::json_content_type()};
        request.body = std::move(body);
        // The closure and the arguments it refers to live until block_on returns, so capturing by
        // reference is valid across the suspensions inside.
        return runtime_.block_on([&]() -> Task<std::pair<long, quorix::Result<json>>> {
            auto response = co_await s->client().send(std::move(request));
            // Status 0 stands for a request that got no response; the transport error takes the
            // payload's place.
            if (!response) co_return std::pair{0L, quorix::Result<json>(quorix::fail(response.error()))};
            // The status has to be read before the response is moved into the decoder.
            const long status = response->status();
            auto payload = co_await quorix::auth::decode_envelope(std::move(response.value()), "test", &any_value);
            co_return std::pair{status, std::move(payload)};
        }());
    };
    // The device start comes first because the token row below needs the device code it returns.
    // It asks for a personal connection.
    const auto start = call("POST", "/api/v1/auth/device", R"({"clientName":"Quorix","connectionType":"personal"})");
    ASSERT_TRUE(start.second.ok()) << start.second.error();
    const json started = start.second.value();
    EXPECT_EQ(started["userCode"], fake_account::kUserCode);
    EXPECT_EQ(started["verificationUri"], fake_.origin() + "/device");
    const std::string device_code = started["deviceCode"];

    // The rows share one fake that keeps state, so their order matters. The PATCH pauses memory,
    // which is checked after the loop, and the deletions come last, so the list, promotion and
    // export rows run before the memories are removed.
    const struct {
        const char *method;
        std::string path;
        std::optional<std::string> body;
        std::vector<std::string> members;  // of the payload; none: an empty 204 answer
    } cases[] = {
        {"POST", "/api/v1/auth/device/token", json{{"deviceCode", device_code}}.dump(),
         {"status", "connectionType", "token", "tokenType", "expiresAt", "scopes", "user"}},
        {"POST", "/api/v1/auth/device/refresh", R"({"refreshToken":"r"})",
         {"status", "connectionType", "token", "tokenType", "expiresAt", "refreshToken", "refreshExpiresAt",
          "scopes", "workspace", "user"}},
        {"POST", "/api/v1/auth/revoke", std::nullopt, {}},
        {"GET", "/api/v1/workspace", std::nullopt, {"id", "name", "readOnly", "principal"}},
        {"GET", "/api/v1/personal-assistant", std::nullopt, {"identity", "assistant"}},
        {"PATCH", "/api/v1/personal-assistant", R"({"memoryPaused":true})", {"identity", "assistant"}},
        {"GET", "/api/v1/personal-assistant/memories?limit=200", std::nullopt, {"memories"}},
        {"POST", "/api/v1/personal-assistant/knowledge/promotions", R"({"memoryId":"mem-2"})",
         {"userCode", "verificationUri", "promotion"}},
        {"GET", "/api/v1/personal-assistant/export", std::nullopt, {"assistant", "memories"}},
        {"DELETE", "/api/v1/personal-assistant/memories/mem-1", std::nullopt, {}},
        {"DELETE", "/api/v1/personal-assistant/memories/all", R"({"confirmation":"DELETE ALL PERSONAL MEMORIES"})",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto [status, payload] = call(c.method, c.path, c.body);
        // For an empty answer only the status is checked; the decoded payload is ignored, since an
        // empty body is no envelope.
        if (c.members.empty()) {
            EXPECT_EQ(status, 204);
            continue;
        }
        EXPECT_EQ(status, 200);
        ASSERT_TRUE(payload.ok()) << payload.error();
        // Only the presence of each member is checked, not its value, so the row fails when the
        // fake drops or renames one.
        for (const auto &member : c.members) EXPECT_TRUE(payload.value().contains(member)) << member;
    }
    // The personal grant was for the personal start; the PATCH changed the stored settings.
    EXPECT_EQ(call("GET", "/api/v1/personal-assistant", std::nullopt).second.value()["assistant"]["memoryPaused"],
              true);
    // Empty because the last row deleted every memory; this would fail if that row were moved or
    // removed.
    EXPECT_TRUE(call("GET", "/api/v1/personal-assistant/memories", std::nullopt).second.value()["memories"].empty());
    // The authority decodes with the product's reader.
    EXPECT_TRUE(authority(*s).ok());
}

// Status 422 has its own sentence, which advises an update, while other codes get the general one.
// A code without a registered reason phrase, such as 599, shows a placeholder where the phrase
// would stand.
TEST(AuthorizationHttpError, NamesTheStatusWithItsReasonPhrase) {
    EXPECT_EQ(quorix::auth::authorization_http_error(422),
              "This Quorix service does not yet support all capabilities requested by this Desktop build (HTTP 422 "
              "Unprocessable Entity). Update the Quorix service or install a compatible Desktop version, then "
              "reconnect.");
    EXPECT_EQ(quorix::auth::authorization_http_error(503),
              "Quorix authorization returned HTTP 503 Service Unavailable");
    EXPECT_EQ(quorix::auth::authorization_http_error(599),
              "Quorix authorization returned HTTP 599 <unknown status code>");
}

}  // namespace
