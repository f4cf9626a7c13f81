/*
 * Checks update_quorix_credentials, which edits a YAML file as lines of text and leaves other
 * entries as they are. The table gives the file before and after for each layout; a second test
 * checks that a malformed token is refused without touching the file. Both use fresh folders, and
 * a successful update also has to leave the file with mode 0600.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/credentials_file.h"
#include "runtime/messages.h"
#include "temp_dir.h"

namespace quorix::runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr std::string_view kToken = "qrx_Ab9_z";
const std::string kApi = "  QUORIX_API_TOKEN: \"qrx_Ab9_z\"\n";
const std::string kMemory = "  QUORIX_MEMORY_READ_TOKEN: \"qrx_Ab9_z\"\n";
const std::string kFresh = "version: 1\nrefs:\n";

struct Case {
    const char *name;
    std::optional<std::string> before;  // nullopt: no file
    // False also removes a memory line that is already there.
    bool memory;
    std::string after;
};

// Old token lines are removed and new ones go at the end of the first refs block, not where the
// old ones stood. The block ends at the first unindented line that is neither blank nor a comment:
// with "# c" in column one, the "X: 1" after it still belongs to refs. New lines end in a plain
// line feed even in a CRLF file, and a missing final line feed is added first.
const Case kCases[] = {
    {"no file", std::nullopt, false, kFresh + kApi},
    {"no file, memory", std::nullopt, true, kFresh + kApi + kMemory},
    {"empty file", "", false, kFresh + kApi},
    {"braces", "{}", true, kFresh + kApi + kMemory},
    {"braces in white space", " \n{}\t\n", false, kFresh + kApi},
    {"text without refs", "version: 1\nother: x", false, "version: 1\nother: x\nrefs:\n" + kApi},
    {"refs braces", "version: 1\nrefs: {}\nnext: 1\n", false, "version: 1\nrefs:\n" + kApi + "next: 1\n"},
    {"other entries, comments and blank lines",
     "version: 1\nrefs:\n  QUORIX_API_TOKEN: \"old\"\n  OTHER: x\n\n  # note\n  QUORIX_MEMORY_READ_TOKEN: \"old\"\n"
     "  # trailing\n\nsettings:\n  a: 1\n",
     true,
     "version: 1\nrefs:\n  OTHER: x\n\n  # note\n  # trailing\n\n" + kApi + kMemory + "settings:\n  a: 1\n"},
    {"memory line dropped", "refs:\n  QUORIX_MEMORY_READ_TOKEN: \"old\"\n  QUORIX_API_TOKEN: \"old\"\n", false,
     "refs:\n" + kApi},
    {"other indents are no token lines", "refs:\n    QUORIX_API_TOKEN: four\n\tQUORIX_API_TOKEN: tab\n", false,
     "refs:\n    QUORIX_API_TOKEN: four\n\tQUORIX_API_TOKEN: tab\n" + kApi},
    {"CRLF", "version: 1\r\nrefs:\r\n  OTHER: x\r\n  QUORIX_API_TOKEN: \"old\"\r\nnext:\r\n", false,
     "version: 1\r\nrefs:\r\n  OTHER: x\r\n" + kApi + "next:\r\n"},
    {"second refs line", "refs:\n  A: 1\nother:\nrefs:\n  QUORIX_API_TOKEN: \"keep\"\n", false,
     "refs:\n  A: 1\n" + kApi + "other:\nrefs:\n  QUORIX_API_TOKEN: \"keep\"\n"},
    {"unindented comment and no final line feed", "refs:\n# c\n  X: 1", false, "refs:\n# c\n  X: 1\n" + kApi},
    {"Unicode white space indents", "refs:\n\u00a0X: 1\nend:\n", false, "refs:\n\u00a0X: 1\n" + kApi + "end:\n"},
};

TEST(CredentialsFile, EditsOnlyTheTokenLines) {
    for (const auto &c : kCases) {
        TempDir dir;
        const fs::path file = dir / ".credentials.yaml";
        if (c.before) {
            write_bytes(file, *c.before);
            fs::permissions(file, fs::perms(0644));
        }
        auto updated = update_quorix_credentials(file, kToken, c.memory);
        ASSERT_TRUE(updated.ok()) << c.name << ": " << updated.error();
        EXPECT_EQ(read_bytes(file), c.after) << c.name;
        EXPECT_EQ(testing::file_mode(file), 0600u) << c.name;
    }
}

TEST(CredentialsFile, MalformedTokensTouchNothing) {
    TempDir dir;
    const fs::path file = dir / ".credentials.yaml";
    const std::string before = "refs:\n  QUORIX_API_TOKEN: \"qrx_old\"\n";
    write_bytes(file, before);
    // After "qrx_" come letters, digits and underscores, at least one; a hyphen, a period, a
    // trailing blank and a changed prefix are each refused.
    for (std::string_view token : {"qrx_a-b", "qrx_a.b", "qrx_", "QRX_abc", "xrq_abc", "qrx_ab ", ""}) {
        auto updated = update_quorix_credentials(file, token, false);
        ASSERT_FALSE(updated.ok()) << token;
        EXPECT_EQ(updated.error(), messages::kInvalidCredential) << token;
    }
    EXPECT_EQ(read_bytes(file), before);

    // The form is checked before the file is read.
    fs::create_directory(dir / "folder");
    auto folder = update_quorix_credentials(dir / "folder", "qrx_a-b", false);
    EXPECT_EQ(folder.error(), messages::kInvalidCredential);
    // The same folder with a well-formed token gets as far as the read, which shows that the call
    // before stopped earlier.
    auto unreadable = update_quorix_credentials(dir / "folder", kToken, false);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), messages::could_not_read_credentials("Is a directory"));
}

}  // namespace
}  // namespace quorix::runtime
