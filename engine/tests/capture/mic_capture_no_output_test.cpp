// System audio requested on a server without any output device. A program of its own, because it removes the
// private server's sinks (and with them the virtual microphone) that the other capture tests record from.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "capture/mic_capture.h"
#include "pulse_test_support.h"

namespace veska::capture {
namespace {

using veska::test::run;

TEST(MicCapture, SystemAudioWithoutAnOutputDeviceFailsCleanly) {
    // A microphone that does not hang off a sink, then no sinks at all.
    veska::test::LoadedModule microphone(
        "module-sine-source source_name=lone_mic " +
        veska::test::shell_quote("source_properties='device.description=\"Lone microphone\"'"));
    std::istringstream null_sinks(run("pactl list short modules | awk '$2 == \"module-null-sink\" { print $1 }'"));
    for (std::string index; std::getline(null_sinks, index);) run("pactl unload-module " + index);
    ASSERT_EQ(run("pactl list short sinks"), "");

    quorix::testing::TempDir dir;
    const auto path = dir.path() / "no-output.wav";
    auto capture = MicCapture::start(path, std::string("Lone microphone"), std::string("Meeting audio"));
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), "cannot resolve the default output device: the audio server has no default sink");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(run("pactl list short source-outputs"), "");

    // The microphone alone still records.
    auto microphone_only = MicCapture::start(path, std::string("Lone microphone"), std::nullopt);
    ASSERT_TRUE(microphone_only) << microphone_only.error();
    auto recorded = std::move(*microphone_only).finalize();
    ASSERT_TRUE(recorded) << recorded.error();
}

}  // namespace
}  // namespace veska::capture
