// Audio devices against a private PulseAudio server (with-pulse): microphones and outputs by the names users
// see, defaults, lookups for capture, and what happens without a server or without a default microphone.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices.h"
#include "pulse_test_support.h"

namespace {

using namespace std::chrono_literals;
using veska::devices::AudioDevice;
using veska::devices::AudioDeviceKind;
using veska::test::required_env;

constexpr auto kInput = AudioDeviceKind::input;
constexpr auto kOutput = AudioDeviceKind::output;

// Makes another source the server's default for one test.
class DefaultSourceSwap {
public:
    // The name is quoted because the command goes through a shell.
    explicit DefaultSourceSwap(const std::string &source) {
        veska::test::run("pactl set-default-source " + veska::test::shell_quote(source));
    }
    // Runs on early returns from a failed ASSERT too, so later tests find the microphone as
    // default again. It sets the facility's microphone source, not whatever was the default before
    // the swap.
    ~DefaultSourceSwap() {
        std::system(("pactl set-default-source " + required_env("QUORIX_PULSE_MIC_SOURCE")).c_str());
    }
};

TEST(AudioDevices, ListsMicrophonesThenOutputsWithTheDefaults) {
    auto devices = veska::devices::list_audio_devices();
    ASSERT_TRUE(devices) << devices.error();
    // The monitors of both sinks are sources too, but never microphones.
    const std::vector<AudioDevice> expected = {
        {"Virtual microphone", kInput}, {"Meeting audio", kOutput}, {"Microphone input", kOutput}};
    // Vector equality also checks the order: microphones first, then outputs.
    EXPECT_EQ(*devices, expected);

    auto input = veska::devices::default_input_device();
    ASSERT_TRUE(input) << input.error();
    // The extra parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(*input, (AudioDevice{"Virtual microphone", kInput}));
    auto output = veska::devices::default_output_device();
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, (AudioDevice{"Meeting audio", kOutput}));
    EXPECT_TRUE(veska::devices::probe_mic());
}

TEST(AudioDevices, RepeatedNamesAreAllListedAndTheFirstIsRecorded) {
    using veska::test::shell_quote;
    // Has to be loaded before the second microphone, which takes this sink's monitor as its
    // master. Locals are destroyed in reverse order, so the microphone's module object goes first
    // at the end.
    veska::test::LoadedModule second_sink("module-null-sink sink_name=second_meeting " +
                                          shell_quote("sink_properties='device.description=\"Meeting audio\"'"));
    veska::test::LoadedModule second_mic(
        "module-remap-source source_name=second_mic master=second_meeting.monitor " +
        shell_quote("source_properties='device.description=\"Virtual microphone\"'"));

    auto devices = veska::devices::list_audio_devices();
    ASSERT_TRUE(devices) << devices.error();
    // Equal names are neither merged nor numbered. The added sink comes after the two existing
    // outputs even though it shares its name with the first of them.
    const std::vector<AudioDevice> expected = {{"Virtual microphone", kInput},
                                               {"Virtual microphone", kInput},
                                               {"Meeting audio", kOutput},
                                               {"Microphone input", kOutput},
                                               {"Meeting audio", kOutput}};
    EXPECT_EQ(*devices, expected);

    auto mic = veska::devices::find_microphone("Virtual microphone");
    ASSERT_TRUE(mic) << mic.error();
    // The visible name fits both microphones, so the source name is what shows that the facility's
    // own one was picked and not second_mic.
    EXPECT_EQ(mic->source_name, required_env("QUORIX_PULSE_MIC_SOURCE"));
}

TEST(AudioDevices, AMonitorAsDefaultSourceIsNoDefaultMicrophone) {
    // Kept in a local for the whole test; the default returns to the microphone when it goes out
    // of scope.
    DefaultSourceSwap swap(required_env("QUORIX_PULSE_MEETING_SINK") + ".monitor");

    auto input = veska::devices::default_input_device();
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), "No default input device found");
    EXPECT_FALSE(veska::devices::probe_mic());
    // No name means the default and nothing else: the lookup fails rather than fall back to the
    // microphone that is still present. Its message differs from the one default_input_device()
    // gives, and both texts are fixed here.
    auto mic = veska::devices::find_microphone(std::nullopt);
    ASSERT_FALSE(mic);
    EXPECT_EQ(mic.error(), "no default input device");

    // The microphone itself is still there, and can be chosen by name.
    auto devices = veska::devices::list_audio_devices();
    ASSERT_TRUE(devices) << devices.error();
    // The microphone stays in the list because listing does not depend on which source is the
    // default.
    EXPECT_EQ(devices->front(), (AudioDevice{"Virtual microphone", kInput}));
    EXPECT_TRUE(veska::devices::find_microphone("Virtual microphone"));
}

TEST(AudioDevices, FindsTheMicrophoneToRecordByItsExactName) {
    struct Case {
        const char *name;
        std::optional<std::string> requested;
        std::string error;  // empty: finds the virtual microphone
    };
    // Names are compared as they are, without folding case or trimming blanks, and the error
    // repeats the request unchanged, down to the trailing blank. Monitors and outputs exist on the
    // server but are not found, since the lookup covers microphones alone.
    const Case cases[] = {
        {"exact name", "Virtual microphone", ""},
        {"no name: the default", std::nullopt, ""},
        {"other letter case", "virtual microphone", "input device not found: virtual microphone"},
        {"trailing blank", "Virtual microphone ", "input device not found: Virtual microphone "},
        {"a monitor's name", "Monitor of Meeting audio", "input device not found: Monitor of Meeting audio"},
        {"an output's name", "Meeting audio", "input device not found: Meeting audio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto mic = veska::devices::find_microphone(c.requested);
        if (!c.error.empty()) {
            ASSERT_FALSE(mic);
            EXPECT_EQ(mic.error(), c.error);
            continue;
        }
        ASSERT_TRUE(mic) << mic.error();
        EXPECT_EQ(mic->name, "Virtual microphone");
        EXPECT_EQ(mic->source_name, required_env("QUORIX_PULSE_MIC_SOURCE"));
        // The microphone's own format, which differs from the 48000 of the default sink, so a
        // value taken from the wrong device would show.
        EXPECT_EQ(mic->sample_spec.rate, 44100u);
        EXPECT_EQ(mic->sample_spec.channels, 1);
    }
}

TEST(AudioDevices, SystemAudioIsTheDefaultSinksMonitorAtItsRate) {
    auto system = veska::devices::default_output_monitor();
    ASSERT_TRUE(system) << system.error();
    EXPECT_EQ(system->sink_name, required_env("QUORIX_PULSE_MEETING_SINK"));
    // Capture needs the monitor source, whose name is the sink's with ".monitor" added.
    EXPECT_EQ(system->monitor_source_name, system->sink_name + ".monitor");
    EXPECT_EQ(system->rate, 48000u);
}

TEST(AudioDevices, WithoutAServerEveryQueryFailsReadably) {
    quorix::testing::TempDir dir;
    // The socket path lies in a fresh directory where nothing creates it, so no running server can
    // answer by accident. The timeout of 500 ms is passed along with the address.
    const veska::pulse::ConnectOptions nowhere{"unix:" + (dir.path() / "absent").string(), 500ms};
    const std::string refused = "cannot connect to the audio server: Connection refused";

    auto devices = veska::devices::list_audio_devices(nowhere);
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.error(), refused);
    auto input = veska::devices::default_input_device(nowhere);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), refused);
    auto output = veska::devices::default_output_device(nowhere);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), refused);
    // The probe answers with a plain bool, so an unreachable server looks the same as a missing
    // default microphone.
    EXPECT_FALSE(veska::devices::probe_mic(nowhere));

    auto named = veska::devices::find_microphone("Virtual microphone", nowhere);
    ASSERT_FALSE(named);
    // Lookups for capture put what they were trying to do in front of the cause, while the listing
    // and default queries above return the bare cause.
    EXPECT_EQ(named.error(), "cannot enumerate input devices: " + refused);
    auto system = veska::devices::default_output_monitor(nowhere);
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error(), "cannot resolve the default output device: " + refused);
}

}  // namespace
