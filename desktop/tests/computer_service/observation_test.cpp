// The pure parts of observation: Base64 as clients decode it, and where capture files go.
#include <gtest/gtest.h>

#include <cstdlib>

#include "computer_service/observation.h"

namespace {

using namespace quorix::computer;

TEST(Base64, StandardAlphabetPaddedOnOneLine) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},     {"foobar", "Zm9vYmFy"}, {"\x89PNG\r\n\x1a\n\xff\xfe", "iVBORw0KGgr//g=="},
    };
    for (const auto &c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
    // Long input is encoded in pieces: one line, no breaks every 64 or 76 characters, the pieces joined whole.
    const std::size_t length = 4 * 1024 * 1024 + 1;  // two bytes left over at the end
    std::string expected;
    for (std::size_t i = 0; i < length / 3; ++i) expected += "eHh4";
    expected += "eHg=";
    EXPECT_TRUE(base64_encode(std::string(length, 'x')) == expected);
}

TEST(CaptureDirectory, TheOptionThenTmpdirThenSlashTmp) {
    RouteOptions options;
    ::setenv("TMPDIR", "/var/tmp/quorix", 1);
    EXPECT_EQ(capture_directory(options), "/var/tmp/quorix");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(capture_directory(options), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(capture_directory(options), "/tmp");
    options.capture_dir = "/somewhere";
    EXPECT_EQ(capture_directory(options), "/somewhere");
}

}  // namespace
