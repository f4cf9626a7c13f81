// The audio devices the engine offers: microphones (inputs) and system-audio devices (outputs), and the
// defaults of each, all identified by the name a user sees.
//
// On PulseAudio a microphone is a source that is not a monitor, and an output is a sink; the defaults are
// the server's default source and sink. A device's name is the server's description of it, made valid
// UTF-8; names may repeat, and every device is listed. Each call asks the server afresh and keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pulse/pulse.h"
#include "base/result.h"

namespace veska::devices {

enum class AudioDeviceKind { input, output };

struct AudioDevice {
    std::string name;
    AudioDeviceKind kind = AudioDeviceKind::input;

    bool operator==(const AudioDevice &) const = default;
};

// Inputs first, then outputs, each in the server's order. Fails when the server cannot be asked.
quorix::Result<std::vector<AudioDevice>> list_audio_devices(const pulse::ConnectOptions &options = {});

// The list, the names of the two defaults and whether the default microphone can be read, asked on one
// connection: what list_audio_devices, default_input_device, default_output_device and probe_mic answer one by
// one. Only a failed listing fails; defaults that cannot be learnt are absent (and the microphone unusable).
struct DeviceSurvey {
    std::vector<AudioDevice> devices;
    std::optional<std::string> default_input;
    std::optional<std::string> default_output;
    bool mic_usable = false;
};
quorix::Result<DeviceSurvey> survey_audio_devices(const pulse::ConnectOptions &options = {});
// Fails with "No default input device found" / "No default output device found" when there is none.
quorix::Result<AudioDevice> default_input_device(const pulse::ConnectOptions &options = {});
quorix::Result<AudioDevice> default_output_device(const pulse::ConnectOptions &options = {});
// True when there is a default input device and its format can be read.
bool probe_mic(const pulse::ConnectOptions &options = {});

// What microphone capture records: the source behind an input device, and the device's own format (the rate
// and channel count to record at).
struct MicrophoneSource {
    std::string name;         // the device's name, as listed
    std::string source_name;  // the source to open a record stream on
    pulse::SampleSpec sample_spec;
};

// With a name: the first input device whose name equals it byte for byte, else "input device not found:
// {name}"; a failed listing is "cannot enumerate input devices: {error}". Without a name: the default input
// device, else "no default input device".
quorix::Result<MicrophoneSource> find_microphone(const std::optional<std::string> &name,
                                                 const pulse::ConnectOptions &options = {});

// What system-audio capture records: the monitor of the default output device, and that device's rate.
struct SystemAudioSource {
    std::string sink_name;
    std::string monitor_source_name;
    std::uint32_t rate = 0;
};

// Fails with "cannot resolve the default output device: {reason}".
quorix::Result<SystemAudioSource> default_output_monitor(const pulse::ConnectOptions &options = {});

}  // namespace veska::devices
