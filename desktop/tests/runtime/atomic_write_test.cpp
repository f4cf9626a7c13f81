/*
 * Exercises write_file_atomic and its JSON counterpart against a private temporary folder. The
 * tests write a target, then check the bytes, the mode, the error text or what is left in the
 * folder. The failures are provoked one stage at a time: creating the staged file, writing it, and
 * renaming it onto the target. The staged name contains the process id, so writes to one target
 * from this process share one name.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "runtime/atomic_write.h"
#include "runtime/messages.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kLabel = messages::kCredentialsLabel;

// Mirrors the name the writer uses: for process 42 and "big" it is "big.42.tmp" in the same
// folder. If the two schemes drift apart, the checks that this file is absent pass without testing
// anything; the leftover test would then fail.
fs::path staged_name(const fs::path &target) { return target.string() + "." + std::to_string(::getpid()) + ".tmp"; }

TEST(AtomicWrite, CreatesAndReplacesWithMode0600) {
    TempDir dir;
    const fs::path target = dir / "new.yaml";
    ASSERT_TRUE(write_file_atomic(target, "one\n", kLabel).ok());
    EXPECT_EQ(read_bytes(target), "one\n");
    EXPECT_EQ(testing::file_mode(target), 0600u);

    // The old file starts as 0644, so 0600 afterwards shows that the mode is not taken over from
    // the replaced file.
    const fs::path open_file = dir / "open.yaml";
    write_bytes(open_file, "old");
    ::chmod(open_file.c_str(), 0644);
    ASSERT_TRUE(write_file_atomic(open_file, "new", kLabel).ok());
    EXPECT_EQ(read_bytes(open_file), "new");
    EXPECT_EQ(testing::file_mode(open_file), 0600u);
    EXPECT_FALSE(fs::exists(staged_name(open_file)));
}

TEST(AtomicWrite, MissingFolderFailsAtTheStage) {
    TempDir dir;
    auto written = write_file_atomic(dir / "absent" / "file", "x", kLabel);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), messages::could_not_stage(kLabel, "No such file or directory"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// A rename onto a non-empty folder fails; the temporary file goes, so the next write can stage again.
TEST(AtomicWrite, FailedCommitLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "workspace.json";
    fs::create_directories(target / "inside");
    auto written = write_file_atomic(target, "x", kLabel);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), messages::could_not_commit(kLabel, "Is a directory"));
    EXPECT_FALSE(fs::exists(staged_name(target)));

    fs::remove_all(target);
    ASSERT_TRUE(write_file_atomic(target, "x", kLabel).ok());
    EXPECT_EQ(read_bytes(target), "x");
}

TEST(AtomicWrite, FailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "big";
    // The outcome is carried out of the limited section as a string, with "written" for an
    // unexpected success, and compared outside it.
    const std::string error = testing::with_file_size_limit(1, [&] {
        auto written = write_file_atomic(target, "more than one byte", kLabel);
        return written.ok() ? std::string("written") : written.error();
    });
    EXPECT_EQ(error, messages::could_not_write(kLabel, "File too large"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A temporary file left by an earlier process that had this id is refused and never touched.
TEST(AtomicWrite, LeftoverTemporaryFileIsRefusedAndKept) {
    TempDir dir;
    const fs::path target = dir / "brisel.patch.yml";
    write_bytes(target, "current");
    write_bytes(staged_name(target), "leftover");
    auto written = write_file_atomic(target, "next", kLabel);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), messages::could_not_stage(kLabel, "File exists"));
    EXPECT_EQ(read_bytes(staged_name(target)), "leftover");
    EXPECT_EQ(read_bytes(target), "current");
}

TEST(AtomicWrite, JsonInThePrettyFormWithOneLineFeed) {
    TempDir dir;
    const fs::path target = dir / "workspace.json";
    // Keys given as b, a come out as a, b because nlohmann::json keeps objects sorted; empty
    // containers stay on one line.
    ASSERT_TRUE(write_json_atomic(target, {{"b", nlohmann::json::array()}, {"a", nlohmann::json::object()}}).ok());
    EXPECT_EQ(read_bytes(target), "{\n  \"a\": {},\n  \"b\": []\n}\n");

    const nlohmann::json nested = {{"z", {{"path", "/Users/\u00e9l\u00e8ve"}, {"q", "say \"hi\"\t\\"}}},
                                   {"B", nlohmann::json::array({1, "x"})}};
    EXPECT_EQ(pretty_json(nested),
              "{\n"
              "  \"B\": [\n"
              "    1,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"z\": {\n"
              "    \"path\": \"/Users/\u00e9l\u00e8ve\",\n"
              "    \"q\": \"say \\\"hi\\\"\\t\\\\\"\n"
              "  }\n"
              "}\n");
}

}  // namespace
}  // namespace quorix::runtime
