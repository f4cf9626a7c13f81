/*
 * Tests how a companion's token reaches the runtime through a private file.
 * configure_personal_companion writes the token below the data folder and adds the variables that
 * point to it; remove_consumed_personal_companion_file deletes the file afterwards. The tests also
 * check that a refused or failed hand-off leaves the environment map as it was, with no partial
 * file, and that removal writes to standard error when it fails.
 */
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "runtime/companion_handoff.h"
#include "runtime/messages.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

PersonalCompanion companion(std::string token) {
    PersonalCompanion c;
    c.identity.api_base = "https://api.quorix.ai";
    c.token = std::move(token);
    return c;
}

// The fixed time makes the file name predictable, and two calls with it in one process collide on
// purpose.
const std::chrono::system_clock::time_point kAt{std::chrono::nanoseconds(1700000000123456789)};

TEST(CompanionHandoff, WritesThePrivateFileAndNamesIt) {
    TempDir data;
    fs::create_directories(data / "runtime-secrets");
    // An existing folder with wider access must be narrowed to 0700, not merely accepted.
    fs::permissions(data / "runtime-secrets", fs::perms(0755));
    EnvironmentMap environment = {{"QUORIX_ZUP_CONTEXT_MODE", "old"}, {"KEEP", "1"}};

    // The token keeps its surrounding blanks in the file: white space matters to the emptiness
    // check and is not trimmed from what is written.
    auto file = configure_personal_companion(data.path(), environment, companion("  qrx_personal \t"), kAt);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->has_value());
    const fs::path expected =
        data / "runtime-secrets" / ("zup-" + std::to_string(::getpid()) + "-1700000000123456789.token");
    EXPECT_EQ(**file, expected);
    EXPECT_EQ(read_bytes(expected), "  qrx_personal \t");
    EXPECT_EQ(testing::file_mode(expected), 0600u);
    EXPECT_EQ(testing::file_mode(data / "runtime-secrets"), 0700u);
    EXPECT_EQ(environment, (EnvironmentMap{{"KEEP", "1"},
                                           {"QUORIX_ZUP_API_BASE", "https://api.quorix.ai"},
                                           {"QUORIX_ZUP_CONTEXT_MODE", "personal-account"},
                                           {"QUORIX_ZUP_CREDENTIAL_FILE", expected.string()}}));

    remove_consumed_personal_companion_file(*file);
    EXPECT_FALSE(fs::exists(expected));
    EXPECT_EQ(testing::file_mode(data / "runtime-secrets"), 0700u);
    ::testing::internal::CaptureStderr();
    remove_consumed_personal_companion_file(*file);  // already gone: quiet
    remove_consumed_personal_companion_file(std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CompanionHandoff, NothingHappensWithoutACompanionOrWithABlankToken) {
    TempDir data;
    EnvironmentMap environment = {{"KEEP", "1"}};
    auto none = configure_personal_companion(data.path(), environment, std::nullopt, kAt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    // The no-break space U+00A0 counts as white space too, so this token is blank. It is refused
    // before the runtime-secrets folder is created, which leaves the data folder empty.
    auto blank = configure_personal_companion(data.path(), environment, companion(" \t\u00a0 "), kAt);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error(), messages::kEmptyCompanionCredential);
    EXPECT_TRUE(fs::is_empty(data.path()));
    EXPECT_EQ(environment, (EnvironmentMap{{"KEEP", "1"}}));
}

TEST(CompanionHandoff, FailuresLeaveNoFileAndTheMapUnchanged) {
    TempDir data;
    EnvironmentMap environment = {{"KEEP", "1"}};
    const std::string error = testing::with_file_size_limit(1, [&] {
        auto file = configure_personal_companion(data.path(), environment, companion("qrx_personal"), kAt);
        if (file.ok()) return std::string("written");
        return environment == EnvironmentMap{{"KEEP", "1"}} ? file.error() : "map changed";
    });
    EXPECT_EQ(error, messages::could_not_write_handoff("File too large"));
    // The folder made for the file stays; the file cut off by the limit is gone.
    EXPECT_TRUE(fs::is_empty(data / "runtime-secrets"));

    const std::chrono::system_clock::time_point before_epoch{std::chrono::seconds(-1)};
    auto early = configure_personal_companion(data.path(), environment, companion("qrx_personal"), before_epoch);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), messages::kCouldNotTimestampHandoff);

    auto first = configure_personal_companion(data.path(), environment, companion("qrx_personal"), kAt);
    ASSERT_TRUE(first.ok());
    // Same time and process id give the same file name, so this second call must fail. It gets its
    // own map because the first call has already added variables to the other one.
    EnvironmentMap second_environment;
    auto taken = configure_personal_companion(data.path(), second_environment, companion("qrx_other"), kAt);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), messages::could_not_create_handoff("File exists"));
    EXPECT_TRUE(second_environment.empty());
    EXPECT_EQ(read_bytes(**first), "qrx_personal");

    // A plain file in place of the data folder makes creating runtime-secrets below it fail.
    testing::write_bytes(data / "blocked", "");
    auto no_folder = configure_personal_companion(data / "blocked", environment, companion("qrx_personal"), kAt);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), messages::could_not_prepare_handoff("Not a directory"));
}

TEST(CompanionHandoff, RemovalFailureIsOneLineOnStandardError) {
    TempDir data;
    // A folder cannot be unlinked as a file, which provokes the failure without changing
    // permissions.
    fs::create_directories(data / "not-a-file" / "inside");
    ::testing::internal::CaptureStderr();
    remove_consumed_personal_companion_file(data / "not-a-file");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorix: could not remove consumed Zuli credential file: Is a directory\n");
}

}  // namespace
}  // namespace quorix::runtime
