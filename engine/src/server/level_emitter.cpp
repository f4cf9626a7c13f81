// The audio-level emitter: ten level readings a second while the recording runs (paused or not), and a
// closing reading of silence so that a client's meters fall to zero when the recording stops.
#include <utility>

#include "server/live_workers.h"

namespace veska::server {

namespace {

void queue_levels(Outbox &outbox, double mic, double system) {
    outbox.push_event("audio.level", {{"mic", mic}, {"system", system}});
}

}  // namespace

quorix::Result<Worker> spawn_audio_level_emitter(std::shared_ptr<capture::CaptureSink> sink,
                                                 std::shared_ptr<Outbox> outbox, LevelEmitterOptions options) {
    return Worker::spawn("audio level", [sink = std::move(sink), outbox = std::move(outbox),
                                         options](const StopFlag &stop) {
        // The flag is looked at before every sleep; a stop that cuts a sleep short skips that round's reading.
        while (!stop.requested()) {
            if (stop.sleep_for(options.interval)) break;
            queue_levels(*outbox, sink->mic_level(), sink->system_level());
        }
        queue_levels(*outbox, 0.0, 0.0);
    });
}

}  // namespace veska::server
