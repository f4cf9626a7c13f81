// Control leases over HTTP on a real X display with openbox, against windows of other processes: the lease's
// time to live on the test's monotonic clock and its wall-clock "expiresAt", session ids, one lease per
// session, release, a restart, and targets that cannot be leased. A lease "works" when an observation with
// it succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "computer_service/leases.h"
#include "x11_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace quorix::computer;
using quorix::testing::Client;
using quorix::testing::open_client;
using nlohmann::json;

// The server answers with this one text whether a lease has expired, was released or replaced, or
// belongs to another session. A test that matches it knows only that the lease does not work for
// that session.
const std::string kNoLease = "computer control is missing, expired, or belongs to another session";
const std::string kBadSession = "sessionId must contain 1-256 printable characters";

// Reads the real system clock. It can be compared with "expiresAt" only while fixed_wall_ms is 0,
// because the server then reads the system clock too.
std::uint64_t wall_ms_now() { return epoch_ms(std::chrono::system_clock::now()); }

class X11LeasesTest : public quorix::testing::X11ServerTest {
protected:
    // The server has to run before the waits, which ask it over HTTP. A window that is never
    // listed ends the setup with a fatal failure, and the test body is then not run.
    void SetUp() override {
        launch();
        window_a = open_client({"--title", "Lease A"});
        window_b = open_client({"--title", "Lease B"});
        ASSERT_TRUE(wait_listed(window_a.target_id()));
        ASSERT_TRUE(wait_listed(window_b.target_id()));
    }

    // Returns false without a failure only for a 409 with kNoLease. Any other refusal, such as a
    // capture that failed with 503, is also recorded as a test failure, so it cannot pass for a
    // dead lease.
    bool works(const std::string &session, const std::string &lease_id) {
        auto reply = observe(session, lease_id);
        EXPECT_TRUE(reply.status == 200 || (reply.status == 409 && error_of(reply) == kNoLease)) << reply.body();
        return reply.status == 200;
    }

    // Not the opposite of works: for a 503 or another 409 both return false, and this one records
    // no failure of its own.
    bool refused_as_not_live(const std::string &session, const std::string &lease_id) {
        auto reply = observe(session, lease_id);
        return reply.status == 409 && error_of(reply) == kNoLease;
    }

    // Checks the status and header for every release and hands back the body, which callers
    // compare with {"ok": true}.
    json release(const std::string &session, const std::string &lease_id) {
        auto reply = post("/v1/release", {{"sessionId", session}, {"leaseId", lease_id}});
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("Cache-Control"), "no-store");
        return json_of(reply);
    }

    Client window_a;
    Client window_b;
};

// All cases use one session and one window, and each lease is followed past its end before the
// next is taken, so no case depends on a lease left by another.
TEST_F(X11LeasesTest, TtlIsClampedToOneTo300SecondsAndEndsOnTheMonotonicClock) {
    struct Case {
        const char *name;
        json ttl;  // discarded: the key is left out
        // The lifetime expected after clamping, which can differ from the one asked for.
        std::int64_t seconds;
    };
    // 0 is raised to 1, 299 and 300 stay as they are, and 301 and 86400 are cut to 300. An absent
    // key and an explicit null both give 300. They are separate cases, so a discarded value marks
    // the absent one.
    const Case cases[] = {
        {"0", 0, 1},          {"299", 299, 299},       {"300", 300, 300},     {"301", 301, 300},
        {"86400", 86400, 300}, {"absent", json(json::value_t::discarded), 300}, {"null", nullptr, 300},
    };
    for (const auto &c : cases) {
        json body = {{"sessionId", "ttl"}, {"targetId", window_a.target_id()}};
        // A discarded value has no JSON form, so writing it into the body would make the request
        // unreadable.
        if (!c.ttl.is_discarded()) body["ttlSeconds"] = c.ttl;
        // The server reads its wall clock between this reading and the one after the request.
        // "expiresAt" must therefore lie from before + ttl_ms to after + ttl_ms, and no guessed
        // tolerance is needed.
        const auto before = wall_ms_now();
        auto reply = post("/v1/leases", body);
        const auto after = wall_ms_now();
        ASSERT_EQ(reply.status, 200u) << c.name << ": " << reply.body();
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.name;
        const auto answer = json_of(reply);
        const auto expires_at = answer["expiresAt"].get<std::uint64_t>();
        const auto ttl_ms = static_cast<std::uint64_t>(c.seconds) * 1000;
        EXPECT_GE(expires_at, before + ttl_ms) << c.name;
        EXPECT_LE(expires_at, after + ttl_ms) << c.name;
        EXPECT_EQ(answer["target"]["targetId"], window_a.target_id()) << c.name;
        const std::string id = answer["leaseId"];
        EXPECT_EQ(id.size(), 32u) << c.name;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << c.name;

        // Only the monotonic clock moves. For the case "0" the lease lasts 1000 ms: at 950 ms it
        // still works, and after 50 ms more, at exactly 1000 ms, it is refused. The end itself no
        // longer belongs to the lifetime.
        clocks.advance(std::chrono::seconds(c.seconds) - 50ms);
        EXPECT_TRUE(works("ttl", id)) << c.name << ": alive until its end";
        clocks.advance(50ms);
        EXPECT_TRUE(refused_as_not_live("ttl", id)) << c.name << ": ended at its end";
        // Releasing an expired lease, and releasing twice, still answer ok.
        EXPECT_EQ(release("ttl", id), (json{{"ok", true}})) << c.name;
        EXPECT_EQ(release("ttl", id), (json{{"ok", true}})) << c.name;
    }
}

TEST_F(X11LeasesTest, TtlThatIsNotAnUnsignedIntegerIsRefusedByTheBodyReader) {
    // A negative number is not clamped to 1 as 0 is: it never reaches the lease rules. The status
    // is 422, not the 400 of a bad session id or the 409 of a refused target.
    for (const json &ttl : {json(-1), json(1.5), json("60")}) {
        auto reply = post("/v1/leases", {{"sessionId", "s"}, {"targetId", window_a.target_id()}, {"ttlSeconds", ttl}});
        EXPECT_EQ(reply.status, 422u) << ttl.dump();
        EXPECT_TRUE(reply.body().starts_with("Failed to deserialize the JSON body into the target type: "))
            << reply.body();
    }
}

TEST_F(X11LeasesTest, TheWallClockBeforeTheEpochCountsAsZero) {
    // Five seconds before the epoch. The value must not be 0, which would select the real clock.
    clocks.fixed_wall_ms = -5000;
    auto reply = post("/v1/leases", {{"sessionId", "s"}, {"targetId", window_a.target_id()}, {"ttlSeconds", 10}});
    ASSERT_EQ(reply.status, 200u) << reply.body();
    // The time counts as 0, so 0 + 10 s gives 10000 ms. Adding to the negative time would give
    // 5000.
    EXPECT_EQ(json_of(reply)["expiresAt"], 10000u);
}

TEST_F(X11LeasesTest, SessionIdsAreOneTo256PrintableBytesComparedAsSent) {
    struct Case {
        const char *name;
        std::string session;
        bool valid;
    };
    // 128 letters of two bytes make 256 bytes, exactly the limit. One more letter makes 258 bytes
    // and is refused although it is only 129 characters, so the limit counts bytes.
    std::string two_byte_letters;
    for (int i = 0; i < 128; ++i) two_byte_letters += "\xc3\xa9";  // é
    // The no-break space U+00A0 is accepted between letters but not in an id made of white space
    // alone, while control characters are refused even between letters. Some literals are split
    // before "b" because a hex escape would otherwise take the b as another digit.
    const Case cases[] = {
        {"256 ASCII letters", std::string(256, 'a'), true},
        {"257 ASCII letters", std::string(257, 'a'), false},
        {"128 two-byte letters", two_byte_letters, true},
        {"129 two-byte letters", two_byte_letters + "\xc3\xa9", false},
        {"spaces only", "   ", false},
        {"Unicode white space only", "\xc2\xa0\xe2\x80\x83", false},
        {"empty", "", false},
        {"a tab", "a\tb", false},
        {"a newline", "a\nb", false},
        {"U+0085", "a\xc2\x85" "b", false},
        {"U+007F", "a\x7f" "b", false},
        {"U+009F", "a\xc2\x9f" "b", false},
        {"U+00A0 inside", "a\xc2\xa0" "b", true},
        {"spaces around letters", " a ", true},
    };
    for (const auto &c : cases) {
        auto reply = post("/v1/leases", {{"sessionId", c.session}, {"targetId", window_a.target_id()}});
        if (c.valid) {
            EXPECT_EQ(reply.status, 200u) << c.name << ": " << reply.body();
        } else {
            EXPECT_EQ(reply.status, 400u) << c.name;
            EXPECT_EQ(error_of(reply), kBadSession) << c.name;
        }
    }
    // Observation and release check the session id the same way.
    EXPECT_EQ(error_of(observe("a\tb", "0123")), kBadSession);
    // Releasing an unknown lease id answers ok, so this error can come only from the empty session
    // id.
    EXPECT_EQ(error_of(post("/v1/release", {{"sessionId", ""}, {"leaseId", "0123"}})), kBadSession);

    // Outer spaces belong to the session id.
    const std::string spaced = lease(" a ", window_a.target_id());
    // "a" is a valid session id, so this refusal shows that it is a different session from " a ".
    // If the server trimmed ids, the lease would work here.
    EXPECT_TRUE(refused_as_not_live("a", spaced));
    EXPECT_TRUE(works(" a ", spaced));
}

TEST_F(X11LeasesTest, ASessionHoldsOneLeaseAndOnlyItsOwn) {
    // S leases A, then B: the lease on A is gone.
    const std::string s_on_a = lease("S", window_a.target_id());
    // The limit is per session, not per window: a lease on another window still replaces the
    // first.
    const std::string s_on_b = lease("S", window_b.target_id());
    EXPECT_TRUE(refused_as_not_live("S", s_on_a));
    EXPECT_TRUE(works("S", s_on_b));

    // T leases the same window as S: both work.
    const std::string t_on_b = lease("T", window_b.target_id());
    // A lease does not reserve its window. Two sessions can hold leases on the same one, and
    // neither ends the other's.
    EXPECT_TRUE(works("T", t_on_b));
    EXPECT_TRUE(works("S", s_on_b));

    // T can neither use nor release S's lease.
    EXPECT_TRUE(refused_as_not_live("T", s_on_b));
    // The answer is ok although nothing is released, so only the observation that follows can show
    // that S still has its lease.
    EXPECT_EQ(release("T", s_on_b), (json{{"ok", true}}));
    EXPECT_TRUE(works("S", s_on_b));

    // S releases its own: gone; releasing again is still ok; an unknown id is ok too.
    EXPECT_EQ(release("S", s_on_b), (json{{"ok", true}}));
    EXPECT_TRUE(refused_as_not_live("S", s_on_b));
    EXPECT_EQ(release("S", s_on_b), (json{{"ok", true}}));
    EXPECT_EQ(release("S", "not-a-lease"), (json{{"ok", true}}));
    EXPECT_TRUE(works("T", t_on_b));
}

TEST_F(X11LeasesTest, ATargetThatCannotBeLeasedLeavesTheSessionsLeaseInPlace) {
    const std::string held = lease("S", window_a.target_id());
    const std::string closed_target = window_b.target_id();
    quorix::testing::close_client(window_b);
    // When the time runs out, wait_listed returns the target it still finds, so this also catches
    // a window that stays listed.
    ASSERT_FALSE(wait_listed(closed_target, false));

    struct Case {
        std::string target;
        std::string text;
    };
    // The first target is well formed and fails because its window is gone. The other two are
    // refused for their form, with another text but the same status.
    const Case cases[] = {
        {closed_target, "the selected window is no longer visible"},
        {"window:0", "targetId is invalid"},
        {"tab:3", "targetId is invalid"},
    };
    for (const auto &c : cases) {
        auto reply = post("/v1/leases", {{"sessionId", "S"}, {"targetId", c.target}});
        EXPECT_EQ(reply.status, 409u) << c.target;
        EXPECT_EQ(error_of(reply), c.text) << c.target;
        // The target must be checked before the session's earlier lease is replaced. Otherwise a
        // refused request would cost the session the lease it holds.
        EXPECT_TRUE(works("S", held)) << c.target;
    }
}

TEST_F(X11LeasesTest, LeasesAndTokensOfAnEarlierStartAreUnknownAfterARestart) {
    const std::string held = lease("S", window_a.target_id());
    // Kept before the restart, because bearer() reads the token of whichever server runs now.
    const std::string old_bearer = bearer();
    launch();
    // This request carries the new server's token, so it passes authorization and is refused for
    // the lease alone.
    EXPECT_TRUE(refused_as_not_live("S", held));
    // The headers given here take the place of the current token, while the port is still that of
    // the new server.
    auto reply = post("/v1/observe", {{"sessionId", "S"}, {"leaseId", held}}, old_bearer);
    EXPECT_EQ(reply.status, 401u);
    EXPECT_EQ(error_of(reply), "unauthorized");
}

}  // namespace
