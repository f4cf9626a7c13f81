// The rest of the fixed configuration where it computes something: the version's reading, where shipped
// programs are found, the default window icon and the resources installed beside the executable.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "config/content_security_policy.h"
#include "config/identity.h"
#include "config/shipped_programs.h"
#include "config/window_icon.h"

namespace {

namespace fs = std::filesystem;
using quorix::config::SemanticVersion;

TEST(Identity, VersionsReadAsSemanticVersions) {
    // The version is optional so that a row can expect refusal: nullopt stands for text that must
    // not parse.
    struct Case {
        const char *text;
        std::optional<SemanticVersion> version;
    };
    // Leading zeros separate the parts: "01.0.0" and "1.0.0-beta.07" are refused, yet "1.0.0+001"
    // is read with build "001". The other refusals cover a missing or non-numeric number, an empty
    // pre-release part, an underscore and empty text.
    const Case cases[] = {
        {"0.2.0-beta.7", SemanticVersion{0, 2, 0, "beta.7", ""}},
        {"1.10.3", SemanticVersion{1, 10, 3, "", ""}},
        {"1.0.0-rc.1+build.5", SemanticVersion{1, 0, 0, "rc.1", "build.5"}},
        {"1.0.0+001", SemanticVersion{1, 0, 0, "", "001"}},
        {"1.0", std::nullopt},
        {"01.0.0", std::nullopt},
        {"1.0.0-", std::nullopt},
        {"1.0.0-beta..1", std::nullopt},
        {"1.0.0-beta.07", std::nullopt},
        {"1.0.0-beta_1", std::nullopt},
        {"1.0.x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(quorix::config::parse_semantic_version(c.text), c.version) << c.text;
}

TEST(ContentSecurityPolicy, WithoutHashesOrMediaOriginOnlyTheFixedSourcesRemain) {
    // With an empty media origin, media-src must end right after "asset:", without a stray space
    // before the semicolon.
    EXPECT_EQ(quorix::config::content_security_policy({}, ""),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "media-src 'self' asset:; connect-src 'self' ipc:");
}

TEST(ShippedPrograms, AreFoundBesideTheExecutableUnderTheirLastComponent) {
    auto engine = quorix::config::shipped_program(quorix::config::kTranscriptionEngine);
    ASSERT_TRUE(engine.ok()) << engine.error();
    EXPECT_EQ(*engine, fs::path(QUORIX_BIN_DIR) / "veska-engine");
    // Entries may carry a folder of their own; only the file name is joined to the given
    // directory.
    for (std::string_view entry : quorix::config::kShippedPrograms) {
        EXPECT_EQ(quorix::config::shipped_program_in("/opt/quorix", entry),
                  fs::path("/opt/quorix") / fs::path(entry).filename());
    }
}

TEST(WindowIcon, IsOpaqueArtworkWithTransparentCornersAndIsInstalledWithTheDesktopEntry) {
    auto icon = quorix::config::default_window_icon();
    // 512 x 512 pixels of 4 bytes make 1,048,576, so a change of size stops compilation before the
    // lookups below could read out of range.
    static_assert(decltype(icon)::extent == 1'048'576);
    // Rows follow one another and alpha is the fourth byte of a pixel: (256, 40) reads byte (40 *
    // 512 + 256) * 4 + 3 = 82947.
    auto alpha = [&](int x, int y) { return icon[(static_cast<std::size_t>(y) * 512 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(511, 511), 0);
    EXPECT_EQ(alpha(256, 40), 255);
    EXPECT_EQ(alpha(256, 470), 255);

    const fs::path resources = QUORIX_RESOURCES_DIR;
    EXPECT_TRUE(fs::is_regular_file(resources / "icons" / "ai.quorix.desktop.png"));
    EXPECT_TRUE(fs::is_regular_file(resources / "ai.quorix.desktop.desktop"));
}

}  // namespace
