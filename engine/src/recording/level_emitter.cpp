// The audio-level emitter: ten level readings a second while the recording runs (paused or not), and a
// closing reading of silence so that a client's meters fall to zero when the recording stops.
#include <utility>

#include "recording/live_workers.h"

namespace veska::recording {

namespace {

void publish_levels(const Publish &publish, double mic, double system) {
    publish("audio.level", {{"mic", mic}, {"system", system}});
}

}  // namespace

quorix::Result<threads::Worker> spawn_audio_level_emitter(std::shared_ptr<capture::CaptureSink> sink, Publish publish,
                                                          LevelEmitterOptions options) {
    return threads::Worker::spawn("audio level thread", [sink = std::move(sink), publish = std::move(publish),
                                                         options](const threads::StopFlag &stop) {
        // The flag is looked at before every sleep; a stop that cuts a sleep short skips that round's reading.
        while (!stop.requested()) {
            if (stop.sleep_for(options.interval)) break;
            publish_levels(publish, sink->mic_level(), sink->system_level());
        }
        publish_levels(publish, 0.0, 0.0);
    });
}

}  // namespace veska::recording
