// The engine's JSON-lines protocol as a client sees it: the real program is spawned, fed lines, and its
// output compared byte for byte.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_fixture.h"

namespace {

using namespace std::chrono_literals;
using veska::test::ChildProcess;
using veska::test::error_reply;
using veska::test::ok_reply;

// Spawns the engine, writes lines to its standard input and compares its replies, its standard
// error and its exit status exactly. The local start_engine takes the engine.ready line off the
// output first, so the next read_line in a test returns a reply. Most tests then close standard
// input, read to the end and wait for the exit; without that close the engine keeps waiting for
// input unless a shutdown or a failure ends it. This limit bounds each such read and wait, so a
// hanging engine fails the test instead of blocking it.
constexpr auto kLimit = 10s;

// Compared as one string, so the order of members and of capabilities matters. The hello row in
// EachLineGetsItsReply holds the same list, so a changed capability touches both.
const std::string kReady =
    R"({"v":0,"event":"engine.ready","seq":1,"payload":{"capabilities":["store","speakers","transcribe",)"
    R"("capture-mic","capture-system","audio-levels"],"engine_version":"0.1.0","protocol_version":0}})";
// The engine runs without a database here, so standard error always begins with this notice.
const std::string kInMemoryNotice =
    "veska-engine: no --db given; using in-memory store (meetings are not durable)\n";
// Valid only until a hello succeeds, because uptime is counted from there. In EachLineGetsItsReply
// the successful hello is therefore best kept as the last row: a health request after it could
// report a later second.
const std::string kFreshHealth = R"({"active_recording":null,"disk_ok":true,"model_loaded":false,"uptime_s":0})";

// The reply carries the request's id whenever one could be read, so a client can match the
// refusal: a line without v but with id b is still answered to b.
std::string invalid_envelope(const std::string &id) {
    return error_reply(id, "invalid_params", "line is not a valid request envelope");
}
// The method is given as it appears inside the reply's JSON, so a quote in it must arrive already
// escaped, as in the row with escapes.
std::string not_implemented(const std::string &id, const std::string &method) {
    return error_reply(id, "not_implemented", "method " + method + " is not available in this engine build");
}
// Leaves the object open: callers add params or stray bytes and then the closing brace. The id is
// pasted in as it is, so it must need no JSON escaping.
std::string health(const std::string &id) { return R"({"v":0,"id":")" + id + R"(","method":"engine.health")"; }

// A request whose params nest so that the whole line is `depth` levels deep.
std::string nested_request(std::size_t depth) {
    // The request object itself is one level: depth 127 gives 126 nested arrays inside it. The
    // depth must be at least 1, as the subtraction is unsigned.
    std::size_t inner = depth - 1;
    return health("deep") + R"(,"params":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
}

std::unique_ptr<ChildProcess> start_engine() {
    // Without a database each engine makes a private recordings directory in TMPDIR; engines that a test
    // leaves running are killed and cannot remove theirs, so they all go into one directory of the tests.
    static const quorix::testing::TempDir tmpdir;
    veska::test::SpawnOptions options;
    options.env["TMPDIR"] = tmpdir.path().string();
    std::string ready;
    auto engine = veska::test::start_engine(options, &ready);
    // Checked here once for the tests that use this helper, which then never see the ready line
    // themselves.
    EXPECT_EQ(ready, kReady);
    return engine;
}

// One engine serves the whole table in order, so the test also shows that a refused line does not
// spoil the ones after it.
TEST(Wire, EachLineGetsItsReply) {
    struct Case {
        const char *name;
        // A std::string because one row has a NUL byte in the middle, where a C string would end.
        std::string line;
        std::string reply;
    };
    // The rows show the order of checks: form first, then version, then method. 4294967295 still
    // fits 32 bits, so it is a version mismatch even though method x is unknown; 4294967296 does
    // not fit and makes the envelope invalid. Unknown members are ignored, but a known member
    // given twice is refused, and with two ids the reply uses the last.
    const Case cases[] = {
        {"id is a number", R"({"v":0,"id":5,"method":"engine.health"})", invalid_envelope("")},
        {"v 1 with id a", R"({"v":1,"id":"a","method":"engine.health"})",
         error_reply("a", "protocol_version_mismatch", "engine speaks v0, request was v1")},
        {"v at the top of its range", R"({"v":4294967295,"id":"a2","method":"x"})",
         error_reply("a2", "protocol_version_mismatch", "engine speaks v0, request was v4294967295")},
        {"trailing text after the object", health("t") + "} x", invalid_envelope("")},
        {"two objects on one line", health("t") + "}" + health("u") + "}", invalid_envelope("")},
        {"a NUL byte after the object", health("t") + "}" + std::string(1, '\0') + "x", invalid_envelope("")},
        {"missing v with id b", R"({"id":"b","method":"engine.health"})", invalid_envelope("b")},
        {"negative v", R"({"v":-1,"id":"c","method":"engine.health"})", invalid_envelope("c")},
        {"fractional v", R"({"v":0.0,"id":"d","method":"engine.health"})", invalid_envelope("d")},
        {"v with an exponent", R"({"v":0e0,"id":"d2","method":"engine.health"})", invalid_envelope("d2")},
        {"v above u32", R"({"v":4294967296,"id":"e","method":"engine.health"})", invalid_envelope("e")},
        {"v as a string", R"({"v":"0","id":"e2","method":"engine.health"})", invalid_envelope("e2")},
        {"array request", R"([0,"f","engine.health"])", invalid_envelope("")},
        {"id twice, the last a string", R"({"v":0,"id":"first","id":"second","method":"engine.health"})",
         invalid_envelope("second")},
        {"id twice, the last a number", R"({"v":0,"id":"first","id":7,"method":"engine.health"})", invalid_envelope("")},
        {"method twice", R"({"v":0,"id":"g","method":"engine.health","method":"engine.health"})", invalid_envelope("g")},
        {"params twice", R"({"v":0,"id":"h","method":"engine.health","params":{},"params":{}})", invalid_envelope("h")},
        {"method missing", R"({"v":0,"id":"i"})", invalid_envelope("i")},
        {"not JSON", "hello", invalid_envelope("")},
        {"a bare string", R"("x")", invalid_envelope("")},
        {"members it does not know", R"({"v":0,"id":"j","method":"engine.health","extra":[1]})", ok_reply("j", kFreshHealth)},
        {"depth 127", nested_request(127), ok_reply("deep", kFreshHealth)},
        {"depth 128", nested_request(128), invalid_envelope("")},
        {"carriage return before the newline", health("k") + "}\r", ok_reply("k", kFreshHealth)},
        {"Unicode blanks around the object", "\xC2\xA0" + health("l") + "}\xE3\x80\x80", ok_reply("l", kFreshHealth)},
        {"a line of 4 MB", health("big") + R"(,"params":{"pad":")" + std::string(4 << 20, 'x') + R"("}})",
         ok_reply("big", kFreshHealth)},
        {"empty id", R"({"v":0,"id":"","method":"nope"})", not_implemented("", "nope")},
        {"method differing in case", R"({"v":0,"id":"m","method":"Engine.Hello"})", not_implemented("m", "Engine.Hello")},
        {"method with a trailing blank", R"({"v":0,"id":"n","method":"engine.hello "})", not_implemented("n", "engine.hello ")},
        {"params without the required member", R"({"v":0,"id":"o","method":"model.load","params":{"model":"small"}})",
         error_reply("o", "invalid_params", "model.load requires {name}")},
        {"method name with escapes", R"({"v":0,"id":"p","method":"caf\u00e9\""})", not_implemented("p", "caf\xC3\xA9\\\"")},
        {"hello without version", R"({"v":0,"id":"q","method":"engine.hello","params":{"client":"c"}})",
         error_reply("q", "invalid_params", "hello requires {client, version}")},
        {"hello with client twice", R"({"v":0,"id":"r","method":"engine.hello","params":{"client":"c","client":"d","version":"1"}})",
         error_reply("r", "invalid_params", "hello requires {client, version}")},
        {"hello", R"({"v":0,"id":"s","method":"engine.hello","params":{"client":"c","version":"1"}})",
         ok_reply("s", R"({"capabilities":["store","speakers","transcribe","capture-mic","capture-system","audio-levels"],)"
                       R"("protocol_version":0})")},
    };

    auto engine = start_engine();
    for (const auto &c : cases) {
        ASSERT_TRUE(engine->send_line(c.line)) << c.name;
        auto reply = engine->read_line(kLimit);
        // Replies are matched to rows by order alone, so after a missing one the later comparisons
        // would mean nothing; the test stops here, while a merely different reply lets it go on.
        ASSERT_TRUE(reply) << c.name << ": " << reply.error();
        EXPECT_EQ(*reply, c.reply) << c.name;
    }
    // End of input is what makes the engine finish, so this has to come before reading to the end.
    engine->close_stdin();
    auto rest = engine->read_to_end(kLimit);
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_EQ(*rest, "");
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // Read after the exit, when no more can be written. The exact match also means that no library
    // or log line may appear there.
    EXPECT_EQ(engine->stderr_text(), kInMemoryNotice);
}

TEST(Wire, BlankLinesGetNoReply) {
    auto engine = start_engine();
    // Four blank lines: an empty one, spaces, a tab with a carriage return, and U+2028, which is
    // blank only by Unicode rules. Had one been answered, its reply would be read below in place
    // of the health reply.
    ASSERT_TRUE(engine->send_raw("\n  \t\r\n\xE2\x80\xA8\n"));
    ASSERT_TRUE(engine->send_line(health("after blanks") + "}"));
    auto reply = engine->read_line(kLimit);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, ok_reply("after blanks", kFreshHealth));
}

TEST(Wire, EngineReadyIsWrittenBeforeInputAndAloneWhenInputEndsAtOnce) {
    auto engine = start_engine();  // read engine.ready without sending anything
    engine->close_stdin();
    auto rest = engine->read_to_end(kLimit);
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_EQ(*rest, "");
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(engine->stderr_text(), kInMemoryNotice);
}

TEST(Wire, StandardOutputOfLibrariesGoesToStandardError) {
    auto engine = start_engine();
    std::string proc = "/proc/" + std::to_string(engine->pid()) + "/fd/";
    // Both links must name the same target, so a library that prints to descriptor 1 cannot break
    // into the JSON lines, which leave by another descriptor. Standard input is still open here,
    // which keeps the process and its /proc entry alive.
    EXPECT_EQ(std::filesystem::read_symlink(proc + "1"), std::filesystem::read_symlink(proc + "2"));
}

TEST(Wire, ALastLineWithoutNewlineIsServed) {
    auto engine = start_engine();
    // send_raw adds no newline, so only the end of input closes this line.
    ASSERT_TRUE(engine->send_raw(health("last") + "}"));
    engine->close_stdin();
    auto rest = engine->read_to_end(kLimit);
    ASSERT_TRUE(rest) << rest.error();
    // read_to_end returns the bytes as written, newline included, whereas read_line leaves it off.
    EXPECT_EQ(*rest, ok_reply("last", kFreshHealth) + "\n");
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(Wire, HealthCountsFromHello) {
    auto engine = start_engine();
    ASSERT_TRUE(engine->send_line(R"({"v":0,"id":"1","method":"engine.hello","params":{"client":"c","version":"1"}})"));
    // Takes the hello reply off the output, so that the next read gets the health reply, and makes
    // sure that the count has begun.
    ASSERT_TRUE(engine->read_line(kLimit));
    ASSERT_TRUE(engine->send_line(health("2") + "}"));
    auto reply = engine->read_line(kLimit);
    ASSERT_TRUE(reply) << reply.error();
    auto result = nlohmann::json::parse(*reply)["result"];
    // One second is allowed because a second may pass between the two requests.
    EXPECT_LE(result["uptime_s"].get<std::uint64_t>(), 1u) << "counted from hello, just now";
    EXPECT_TRUE(result["active_recording"].is_null());
}

TEST(Wire, InputThatIsNotUtf8EndsTheEngineWithStatus1) {
    struct Case {
        const char *name;
        std::string bytes;
    };
    // In the second row 0xC3 announces a two-byte character but 0x28 is no continuation byte, so
    // the line is refused as text before its JSON matters.
    const Case cases[] = {
        {"a lone 0xFF line", "\xFF\n"},
        {"inside a request's string", R"({"v":0,"id":")" "\xC3\x28" R"(","method":"engine.health"})" "\n"},
        {"an encoded surrogate", "\xED\xA0\x80\n"},
        {"a cut sequence at the end of input", "\xE2\x82"},
    };
    for (const auto &c : cases) {
        // Bad bytes end the process, so every row needs an engine of its own.
        auto engine = start_engine();
        ASSERT_TRUE(engine->send_line(health("before") + "}"));
        ASSERT_TRUE(engine->send_raw(c.bytes));
        ASSERT_TRUE(engine->send_line(health("after") + "}"));
        engine->close_stdin();
        auto rest = engine->read_to_end(kLimit);
        ASSERT_TRUE(rest) << c.name << ": " << rest.error();
        // The request sent ahead of the bad bytes is still answered in full; the one sent behind
        // them is not.
        EXPECT_EQ(*rest, ok_reply("before", kFreshHealth) + "\n") << c.name << ": nothing after the bad bytes";
        auto status = engine->wait(kLimit);
        ASSERT_TRUE(status) << c.name;
        EXPECT_FALSE(status->signalled) << c.name;
        EXPECT_EQ(status->code, 1) << c.name;
        EXPECT_EQ(engine->stderr_text(),
                  kInMemoryNotice + "veska-engine: io failure: standard input holds bytes that are not valid UTF-8\n")
            << c.name;
    }
}

TEST(Wire, ShutdownIsTheLastLine) {
    auto engine = start_engine();
    ASSERT_TRUE(engine->send_line(R"({"v":0,"id":"s","method":"engine.shutdown"})"));
    // Sent right behind the shutdown, so it may already be waiting when the engine stops; it must
    // get no reply.
    ASSERT_TRUE(engine->send_line(health("too late") + "}"));
    // Standard input stays open: the engine must end although its reader is still waiting for input.
    auto rest = engine->read_to_end(kLimit);
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_EQ(*rest, ok_reply("s", R"({"flushed":true})") + "\n");
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(engine->stderr_text(), kInMemoryNotice);
}

TEST(Wire, AClosedStandardOutputIsAnIoFailure) {
    auto engine = start_engine();
    // With the reading end closed, the engine's next write fails with EPIPE. By default SIGPIPE
    // would kill the process first, so the checks below ask for an ordinary exit with status 1
    // instead of a signal.
    engine->close_stdout();
    // The request is there to make the engine write. Standard input stays open, so the exit can
    // only come from the failed write and not from the end of input.
    ASSERT_TRUE(engine->send_line(health("nobody reads") + "}"));
    auto status = engine->wait(kLimit);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signalled) << "killed by signal " << status->signal;
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(engine->stderr_text(), kInMemoryNotice + "veska-engine: io failure: cannot write to standard output: Broken pipe\n");
}

}  // namespace
