#include "capture/system_audio.h"

#include <utility>

#include "capture/record_source.h"
#include "devices/devices.h"
#include "log/log.h"

namespace veska::capture {

quorix::Result<SystemAudioCapture> SystemAudioCapture::start(std::shared_ptr<CaptureSink> sink,
                                                             const SystemAudioOptions &options) {
    // Already worded "cannot resolve the default output device: ...".
    auto output = devices::default_output_monitor(options.connect);
    if (!output) return quorix::fail(output.error());

    pulse::RecordOptions record;
    record.source_name = output->monitor_source_name;
    record.rate = output->rate;
    record.channels = 1;
    record.stream_name = kStreamName;
    record.fragment = options.fragment;
    record.connect = options.connect;
    // The callback holds the sink for as long as the stream lives; the stream hands over the rate of each
    // fragment, which is the sink's rate for the whole recording.
    auto on_data = [sink](std::span<const float> samples, std::uint32_t rate, std::uint16_t) {
        sink->push_system(samples, rate);
    };
    // Lost system audio reads as silent rather than at its last level.
    auto on_lost = [sink, warn = options.warn](const std::string &message) {
        sink->source_lost(AudioSource::system);
        if (warn) {
            warn(message);
        } else {
            log::report(message);
        }
    };
    auto stream = open_source_stream(record, std::move(on_data), std::move(on_lost));
    if (!stream) return quorix::fail("cannot record the system audio: " + stream.error());
    // A stream that fails to start is closed by its destructor on the way out.
    if (auto started = (*stream)->start(); !started) {
        return quorix::fail("cannot start system-audio capture: " + started.error());
    }
    return SystemAudioCapture(std::move(stream).value());
}

}  // namespace veska::capture
