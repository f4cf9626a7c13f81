/*
 * Turns the PulseAudio server's sources and sinks into the engine's inputs and outputs, and
 * resolves the defaults by matching the names in the server info against the listings. Each public
 * function opens its own connection, directly or through a helper, and works on listings fetched
 * for that call. Failures travel upwards as error texts, while a default that is merely absent
 * travels as an empty optional until the public function decides what that means. Listing and
 * lookup share the same name conversion and monitor filter, so a listed input name can be handed
 * back to find_microphone.
 */
#include "devices/devices.h"

#include <algorithm>
#include <utility>

#include "text/utf8.h"

namespace veska::devices {

namespace {

using pulse::Connection;
using pulse::SinkInfo;
using pulse::SourceInfo;

constexpr const char *kNoDefaultInput = "No default input device found";
constexpr const char *kNoDefaultOutput = "No default output device found";

// Names that are shown and names that are compared must both come from here; converting only one
// side would make a device with an invalid description impossible to find.
std::string device_name(const std::string &description) { return quorix::text::lossy_utf8(description); }

// The server's default source among `sources`, as a microphone. A monitor is never one, even when the user
// made it the default source: it hears the outputs, not the room.
const SourceInfo *default_of(const std::vector<SourceInfo> &sources, const pulse::ServerInfo &server) {
    // The result points into the caller's vector, so it is valid only while that vector lives and
    // is not resized.
    for (const SourceInfo &source : sources)
        if (source.name == server.default_source_name && !source.is_monitor()) return &source;
    return nullptr;
}

const SinkInfo *default_of(const std::vector<SinkInfo> &sinks, const pulse::ServerInfo &server) {
    for (const SinkInfo &sink : sinks)
        if (sink.name == server.default_sink_name) return &sink;
    return nullptr;
}

// Three outcomes: an error when a request fails, an empty optional when no usable default exists,
// or a copy of the source. It has to be a copy, because the listing dies with this function.
quorix::Result<std::optional<SourceInfo>> default_source(Connection &connection) {
    // The info and the listing are separate requests. A default that disappears between them
    // matches nothing and comes back as an empty optional, not as an error.
    auto server = connection.server_info();
    if (!server) return quorix::fail(server.error());
    auto sources = connection.sources();
    if (!sources) return quorix::fail(sources.error());
    const SourceInfo *found = default_of(*sources, *server);
    return found ? std::optional<SourceInfo>(*found) : std::optional<SourceInfo>();
}

quorix::Result<std::optional<SinkInfo>> default_sink(Connection &connection) {
    auto server = connection.server_info();
    if (!server) return quorix::fail(server.error());
    auto sinks = connection.sinks();
    if (!sinks) return quorix::fail(sinks.error());
    const SinkInfo *found = default_of(*sinks, *server);
    return found ? std::optional<SinkInfo>(*found) : std::optional<SinkInfo>();
}

// Both values must be positive: 48000 Hz with 0 channels is not readable.
bool readable(const pulse::SampleSpec &format) { return format.rate > 0 && format.channels > 0; }

std::vector<AudioDevice> devices_of(const std::vector<SourceInfo> &sources, const std::vector<SinkInfo> &sinks) {
    std::vector<AudioDevice> devices;
    for (const SourceInfo &source : sources) {
        if (!source.is_monitor()) devices.push_back({device_name(source.description), AudioDeviceKind::input});
    }
    for (const SinkInfo &sink : sinks) {
        devices.push_back({device_name(sink.description), AudioDeviceKind::output});
    }
    // No further pass for devices of neither direction: every PulseAudio device is a sink or a source, and
    // the only sources left out (monitors) belong to sinks that are listed already.
    return devices;
}

// The connection lasts only for this call; the returned copy does not depend on it.
quorix::Result<std::optional<SourceInfo>> default_source(const pulse::ConnectOptions &options) {
    auto connection = Connection::open(options);
    if (!connection) return quorix::fail(connection.error());
    return default_source(**connection);
}

MicrophoneSource microphone_of(SourceInfo source) {
    // The first two fields are both strings, so swapping them would still compile: the shown name
    // comes first, the server's own name second.
    return {device_name(source.description), std::move(source.name), std::move(source.sample_spec)};
}

}  // namespace

quorix::Result<std::vector<AudioDevice>> list_audio_devices(const pulse::ConnectOptions &options) {
    // The survey also asks for the defaults, which are dropped here; failing to learn them does
    // not fail the list.
    auto survey = survey_audio_devices(options);
    if (!survey) return quorix::fail(survey.error());
    return std::move(survey->devices);
}

quorix::Result<DeviceSurvey> survey_audio_devices(const pulse::ConnectOptions &options) {
    auto connection = Connection::open(options);
    if (!connection) return quorix::fail(connection.error());
    auto sources = (*connection)->sources();
    if (!sources) return quorix::fail(sources.error());
    auto sinks = (*connection)->sinks();
    if (!sinks) return quorix::fail(sinks.error());

    DeviceSurvey survey;
    survey.devices = devices_of(*sources, *sinks);
    // An error here is deliberately not passed on: the devices are already known, so the defaults
    // simply stay unset and mic_usable stays false.
    if (auto server = (*connection)->server_info()) {
        if (const SourceInfo *source = default_of(*sources, *server)) {
            survey.default_input = device_name(source->description);
            survey.mic_usable = readable(source->sample_spec);
        }
        if (const SinkInfo *sink = default_of(*sinks, *server)) survey.default_output = device_name(sink->description);
    }
    return survey;
}

quorix::Result<AudioDevice> default_input_device(const pulse::ConnectOptions &options) {
    auto source = default_source(options);
    if (!source) return quorix::fail(source.error());
    // The first dereference opens the result, the second tests the optional inside it.
    if (!*source) return quorix::fail(kNoDefaultInput);
    return AudioDevice{device_name((*source)->description), AudioDeviceKind::input};
}

quorix::Result<AudioDevice> default_output_device(const pulse::ConnectOptions &options) {
    auto connection = Connection::open(options);
    if (!connection) return quorix::fail(connection.error());
    auto sink = default_sink(**connection);
    if (!sink) return quorix::fail(sink.error());
    if (!*sink) return quorix::fail(kNoDefaultOutput);
    return AudioDevice{device_name((*sink)->description), AudioDeviceKind::output};
}

bool probe_mic(const pulse::ConnectOptions &options) {
    auto source = default_source(options);
    // The order matters: the optional may be looked at only once the result is known to hold one.
    // A failed request and a missing default both give false.
    if (!source || !*source) return false;
    return readable((*source)->sample_spec);
}

quorix::Result<MicrophoneSource> find_microphone(const std::optional<std::string> &name,
                                                 const pulse::ConnectOptions &options) {
    if (!name) {
        auto source = default_source(options);
        if (!source) return quorix::fail(source.error());
        if (!*source) return quorix::fail("no default input device");
        return microphone_of(std::move(**source));
    }
    auto connection = Connection::open(options);
    if (!connection) return quorix::fail("cannot enumerate input devices: " + connection.error());
    auto sources = (*connection)->sources();
    if (!sources) return quorix::fail("cannot enumerate input devices: " + sources.error());
    // The same names the device list shows, compared byte for byte: letter case matters.
    auto match = std::find_if(sources->begin(), sources->end(), [&](const SourceInfo &source) {
        // The monitor test comes first, so with a monitor and a microphone both described as
        // "Desk", the microphone is found even if the monitor is listed earlier.
        return !source.is_monitor() && device_name(source.description) == *name;
    });
    if (match == sources->end()) return quorix::fail("input device not found: " + *name);
    return microphone_of(std::move(*match));
}

quorix::Result<SystemAudioSource> default_output_monitor(const pulse::ConnectOptions &options) {
    const std::string prefix = "cannot resolve the default output device: ";
    auto connection = Connection::open(options);
    if (!connection) return quorix::fail(prefix + connection.error());
    auto sink = default_sink(**connection);
    if (!sink) return quorix::fail(prefix + sink.error());
    // Also reached when the server names a default that is not in the listing, such as "a" when
    // only "b" and "c" are listed.
    if (!*sink) return quorix::fail(prefix + "the audio server has no default sink");
    // Without this check the caller would get an empty source name to record from.
    if ((*sink)->monitor_source_name.empty()) return quorix::fail(prefix + "the default sink has no monitor");
    return SystemAudioSource{std::move((*sink)->name), std::move((*sink)->monitor_source_name),
                             (*sink)->sample_spec.rate};
}

}  // namespace veska::devices
