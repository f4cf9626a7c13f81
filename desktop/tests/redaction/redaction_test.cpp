/*
 * Checks redact_runtime_output in two ways. A table of fixed lines pins down the exact output for
 * known secrets, key prefixes and token= markers; a seeded random run then checks two general
 * rules, that no given secret is left in the output and that a line without anything to redact is
 * returned as it was. Both pass the line and its list of secrets straight to the function and
 * share no state.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "redaction/redaction.h"

namespace quorix::redaction {
namespace {

struct Case {
    const char *name;
    std::vector<std::string> secrets;
    std::string_view line;
    std::string_view redacted;
};

// Given secrets are replaced before key prefixes are looked for: "live_ab" turns "qrx_live_abcd"
// into "qrx_[REDACTED]cd", where no full prefix is left. After a prefix the run of letters,
// digits, "_" and "-" goes too; a token= value reaches to a blank, "&" or ")", while tabs and
// quotes are part of it.
const Case kCases[] = {
    {"no match comes back unchanged", {"s3cretvalue"}, "listening on 127.0.0.1 (pid 42) & ready",
     "listening on 127.0.0.1 (pid 42) & ready"},
    {"empty secret: prefixes and markers only", {""}, "auth secret=xyz qrx_live_abc", "auth secret=xyz [REDACTED]"},
    {"secret twice", {"tok123"}, "a tok123 b tok123", "a [REDACTED] b [REDACTED]"},
    {"secret overlapping a key run goes first", {"live_ab"}, "key qrx_live_abcd", "key qrx_[REDACTED]cd"},
    {"live prefix and its run up to a period", {}, "using qrx_live_Ab9_-x.y", "using [REDACTED].y"},
    {"test prefix before a blank", {}, "qrx_test_ next", "[REDACTED] next"},
    {"vendor prefix inside a word", {}, "xsk-Abc_9=1", "x[REDACTED]=1"},
    {"prefixes in order", {}, "qrx_live_qrx_test_1 sk-sk-2", "[REDACTED] [REDACTED]"},
    {"access-token stem alone is no key", {}, "qrx_abc", "qrx_abc"},
    {"two markers around an ampersand", {}, "GET /?token=abc&access_token=d\"e x",
     "GET /?token=[REDACTED]&access_token=[REDACTED] x"},
    {"marker at the end", {}, "url ends token=", "url ends token=[REDACTED]"},
    {"value into a parenthesis", {}, "(see token=abc) done", "(see token=[REDACTED]) done"},
    {"tabs and quotes belong to the value", {}, "token='a\tb' c", "token=[REDACTED] c"},
    {"marker is case-sensitive", {}, "Token=abc TOKEN=x", "Token=abc TOKEN=x"},
    {"several secrets, one inside another", {"abc", "xxabcxx"}, "1 xxabcxx 2 abc", "1 [REDACTED] 2 [REDACTED]"},
    {"secret inside a token value", {"personal9"}, "token=personal9&x", "token=[REDACTED]&x"},
};

TEST(Redaction, Cases) {
    for (const auto &c : kCases) EXPECT_EQ(redact_runtime_output(c.line, c.secrets), c.redacted) << c.name;
}

// Random lines of key characters, blanks and "&=()" with secrets inserted anywhere never keep a secret, and a
// line that holds nothing to redact comes back byte for byte.
TEST(Redaction, NoSecretSurvives) {
    // The fixed seed repeats the same lines and secrets in each run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    const std::string key_characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    const std::string filler = key_characters + "  &=()";
    const auto pick = [&](const std::string &from, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += from[random() % from.size()];
        return out;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> secrets;
        for (std::size_t i = 0, n = 1 + random() % 3; i < n; ++i) secrets.push_back(pick(key_characters, 8 + random() % 12));
        std::string line = pick(filler, random() % 60);
        for (std::size_t i = 0, n = random() % 4; i < n; ++i) {
            const auto &secret = secrets[random() % secrets.size()];
            // Anywhere: inside another secret, or running into key characters on either side.
            const std::size_t at = random() % (line.size() + 1);
            // The position runs from 0 to the line's length, both included, so a secret can also
            // be appended and an empty line takes one.
            line.insert(at, secret);
        }
        const std::string redacted = redact_runtime_output(line, secrets);
        for (const auto &secret : secrets) EXPECT_EQ(redacted.find(secret), std::string::npos) << line;

        // Without digits, "_", "-" and "=", no key prefix or token= marker can arise here.
        const std::string plain = pick("abcdefghijklmnopqrstuvwxyz &()", random() % 60);
        const std::vector<std::string> absent = {"zzzzzzzzzzzzzzzzzzzz"};
        EXPECT_EQ(redact_runtime_output(plain, absent), plain);
    }
}

}  // namespace
}  // namespace quorix::redaction
