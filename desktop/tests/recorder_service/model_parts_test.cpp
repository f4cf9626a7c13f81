// The pieces of the model installation on their own: the digest, the description file, the verification of a copy on
// disk and the progress rule of a download.
#include "model_harness.h"

#include "fake_workspace/fake_workspace.h"
#include "recorder_service/model_events.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorix::testing::TempDir;
using quorix::testing::random_bytes;
using quorix::testing::sha256_of;
using quorix::testing::write_bytes;

namespace {

TEST(ModelDigest, IsSha256InLowerCaseHex) {
    EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Across the 1 MiB reads of a file: 1 MiB and one byte.
    TempDir dir;
    // 1,048,577 bytes: the second read returns a single byte. The result is compared with a digest
    // fed the whole string in one piece, so a lost or repeated tail would show.
    const auto bytes = random_bytes((1 << 20) + 1);
    write_bytes(dir / "f", bytes);
    auto digest = quorix::recorder::file_sha256(dir / "f");
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, sha256_of(bytes));
}

// The temporary name is the file name with a suffix. Both lie in the models folder, so the final
// rename stays within one file system and replaces the model in one step.
TEST(ModelSpec, BuiltInIsThePinnedSmallModel) {
    const auto wanted = quorix::recorder::builtin_model_spec();
    EXPECT_EQ(wanted.file_name, "ggml-small.bin");
    EXPECT_EQ(wanted.temporary_name(), "ggml-small.bin.download");
    EXPECT_EQ(wanted.size, 487'601'967u);
    EXPECT_EQ(wanted.sha256.size(), 64u);
    EXPECT_TRUE(wanted.url.starts_with("https://")) << wanted.url;
    EXPECT_TRUE(wanted.url.ends_with("/ggml-small.bin")) << wanted.url;
}

// Only the size, digest and address come from the file; the file name stays the built-in one.
TEST(ModelSpec, FileReplacesSizeDigestAndUrl) {
    const std::string digest(64, 'a');
    struct Case {
        const char *name;
        std::optional<std::string> text;  // none: no file
        std::string error;                // empty: accepted
    };
    // "@" stands for the path of the description, which differs in each round. The valid case
    // gives its digest in capitals and expects small letters back, because the digests computed
    // here are in lower case and an unconverted one would not match them.
    const Case cases[] = {
        {"valid", R"({"sha256":")" + std::string(64, 'A') + R"(","size":3,"url":"https://127.0.0.1:1/m"})", ""},
        {"missing file", std::nullopt, "Could not read the transcription model wanted at @: No such file or directory"},
        {"not json", "{", "The transcription model wanted at @ is not JSON"},
        {"array", "[]", "The transcription model wanted at @ is invalid: it is not a JSON object"},
        {"short digest", R"({"sha256":"abc","size":3,"url":"https://x/m"})",
         "The transcription model wanted at @ is invalid: \"sha256\" must be 64 hexadecimal characters"},
        {"size as text", R"({"sha256":")" + digest + R"(","size":"3","url":"https://x/m"})",
         "The transcription model wanted at @ is invalid: \"size\" must be a positive whole number of bytes"},
        {"size zero", R"({"sha256":")" + digest + R"(","size":0,"url":"https://x/m"})",
         "The transcription model wanted at @ is invalid: \"size\" must be a positive whole number of bytes"},
        {"negative size", R"({"sha256":")" + digest + R"(","size":-3,"url":"https://x/m"})",
         "The transcription model wanted at @ is invalid: \"size\" must be a positive whole number of bytes"},
        {"plain http", R"({"sha256":")" + digest + R"(","size":3,"url":"http://x/m"})",
         "The transcription model wanted at @ is invalid: \"url\" must be an https address"},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so that "missing file" does not find the description written
        // by the case before it.
        TempDir dir;
        const auto file = dir / "wanted.json";
        if (c.text) write_bytes(file, *c.text);
        auto wanted = quorix::recorder::read_model_spec(file);
        if (c.error.empty()) {
            ASSERT_TRUE(wanted) << c.name << ": " << wanted.error();
            EXPECT_EQ(wanted->file_name, "ggml-small.bin") << c.name;
            EXPECT_EQ(wanted->sha256, std::string(64, 'a')) << c.name;
            EXPECT_EQ(wanted->size, 3u) << c.name;
            EXPECT_EQ(wanted->url, "https://127.0.0.1:1/m") << c.name;
        } else {
            ASSERT_FALSE(wanted) << c.name;
            std::string expected = c.error;
            // Replaces the first "@" only, so an expected text may hold just one. The accepted
            // case never gets here with its empty text, where find would return npos and replace
            // would throw.
            expected.replace(expected.find('@'), 1, file.string());
            EXPECT_EQ(wanted.error(), expected) << c.name;
        }
    }
}

// Without the variable the built-in description is used; with it, the file it names. The size
// tells the two apart: 487,601,967 bytes against 9.
TEST(ModelSpec, EnvironmentNamesTheFile) {
    TempDir dir;
    write_bytes(dir / "wanted.json", R"({"sha256":")" + std::string(64, 'b') + R"(","size":9,"url":"https://h/m"})");
    {
        quorix::testing::ScopedEnv unset(quorix::recorder::kModelSpecVariable, std::nullopt);
        auto wanted = quorix::recorder::model_spec_from_environment();
        ASSERT_TRUE(wanted);
        EXPECT_EQ(wanted->size, 487'601'967u);
    }
    {
        quorix::testing::ScopedEnv set(quorix::recorder::kModelSpecVariable, (dir / "wanted.json").string());
        auto wanted = quorix::recorder::model_spec_from_environment();
        ASSERT_TRUE(wanted) << wanted.error();
        EXPECT_EQ(wanted->size, 9u);
        EXPECT_EQ(wanted->url, "https://h/m");
    }
}

TEST(ModelFileMatches, SizeKindAndDigest) {
    TempDir dir;
    const auto bytes = random_bytes(3000);
    const auto expected = sha256_of(bytes);
    write_bytes(dir / "exact", bytes);
    // Drops the first byte, leaving 2,999 of the 3,000 expected.
    write_bytes(dir / "short", bytes.substr(1));
    auto changed = bytes;
    changed[1500] = static_cast<char>(changed[1500] ^ 1);
    write_bytes(dir / "changed", changed);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "exact", dir / "link");
    // A link to itself, which cannot be resolved.
    fs::create_symlink(dir / "loop", dir / "loop");
    write_bytes(dir / "plain", "x");

    // "No match" and "error" have different effects: false lets the installation go on to replace
    // the model, while an error stops it. A missing path, a folder and a path below a plain file
    // therefore count as false, and only the link loop is an error.
    struct Case {
        const char *name;
        fs::path path;
        std::optional<bool> matches;  // none: an error
        std::string error;
    };
    const Case cases[] = {
        {"exact copy", dir / "exact", true, ""},
        {"a link to it", dir / "link", true, ""},
        {"one byte short", dir / "short", false, ""},
        {"one byte changed", dir / "changed", false, ""},
        {"missing", dir / "missing", false, ""},
        {"folder is a file", dir / "plain" / "model", false, ""},
        {"a folder", dir / "folder", false, ""},
        {"a link loop", dir / "loop", std::nullopt,
         "Could not inspect the transcription model at " + (dir / "loop").string() +
             ": Too many levels of symbolic links"},
    };
    quorix::async::Runtime runtime({.workers = 2, .blocking_threads = 2});
    for (const auto &c : cases) {
        auto outcome = runtime.block_on(quorix::recorder::file_matches(runtime, c.path, expected, bytes.size()));
        if (c.matches) {
            ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
            EXPECT_EQ(*outcome, *c.matches) << c.name;
        } else {
            ASSERT_FALSE(outcome) << c.name;
            EXPECT_EQ(outcome.error(), c.error) << c.name;
        }
    }
}

// A report is due when the whole percentage has risen since the last report, or when two seconds
// have passed since it. The steps share one object, so their order matters: a reported step
// becomes the new starting point, while an unreported one changes nothing. That is why the wait at
// 19 bytes runs from the report at 100 ms, not from the step at 200 ms.
TEST(DownloadProgress, ReportsEachWholePercentOrAfterTwoStillSeconds) {
    using Clock = quorix::recorder::DownloadProgress::Clock;
    const Clock::time_point t0{};
    struct Step {
        std::uint64_t received;
        // Counted from t0, not from the step before.
        Clock::duration at;
        bool reported;
    };
    // 1,000 bytes: one percent is 10 bytes.
    const Step steps[] = {
        {5, 0s, false},       // 0 %, no time passed
        {10, 100ms, true},    // 1 %
        {19, 200ms, false},   // still 1 %
        {19, 2000ms, false},  // 1.9 s after the last report
        {19, 2100ms, true},   // 2 s after it: reported though the percentage stood
        {20, 2300ms, true},   // 2 %
        {999, 2400ms, true},  // 99 %
        {1000, 2400ms, true}, // the last chunk: 100 %
    };
    quorix::recorder::DownloadProgress progress(1000, t0);
    for (const auto &step : steps)
        EXPECT_EQ(progress.should_report(step.received, t0 + step.at), step.reported)
            << step.received << " bytes at " << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count();

    // A count so large that count x 100 overflows is taken as the largest percentage, not a wrapped one.
    quorix::recorder::DownloadProgress huge(1000, t0);
    // The count is a tenth of the largest 64-bit value, so multiplying it by 100 gives about ten
    // times what fits. No time has passed since t0, so only the percentage can make this report
    // due.
    EXPECT_TRUE(huge.should_report(std::numeric_limits<std::uint64_t>::max() / 10, t0));
}

}  // namespace
