// System audio: what the computer plays to its default output (the other side of a meeting), recorded as the
// capture sink's second producer beside the microphone.
//
// On PulseAudio this is the monitor source of the default sink, recorded as one mono stream at the sink's own
// rate (the server downmixes). The stream stays on the sink it started on: a later change of the default
// sink is not followed, and if that sink disappears the stream ends with one reported error while the
// recording goes on with the microphone alone (the sink mixes silence for a source that stopped).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "capture/record_source.h"
#include "capture/sink.h"
#include "pulse/pulse.h"

namespace veska::capture {

// What the server's stream list shows for the system-audio stream.
inline constexpr const char *kStreamName = "quorix-veska-engine-audio-tap";

struct SystemAudioOptions {
    pulse::ConnectOptions connect;
    // Audio per callback, asked of the server.
    std::chrono::milliseconds fragment{50};
    // Receives "capture stream error: {error}" when the stream ends during the recording (on the stream's
    // thread); the system level reads 0 from then on. Empty: the engine's standard error.
    CaptureWarn warn;
};

class SystemAudioCapture {
public:
    // Records the default sink's monitor into `sink` (CaptureSink::push_system). Errors, one sentence per
    // step: "cannot resolve the default output device: {error}", "cannot record the system audio: {error}",
    // "cannot start system-audio capture: {error}". A failed start leaves no stream on the server.
    static quorix::Result<SystemAudioCapture> start(std::shared_ptr<CaptureSink> sink,
                                                    const SystemAudioOptions &options = {});

    SystemAudioCapture(SystemAudioCapture &&) noexcept = default;
    SystemAudioCapture &operator=(SystemAudioCapture &&) noexcept = default;
    // Teardown: the stream is removed from the server, and no callback runs after this returns.
    ~SystemAudioCapture() = default;

    // The monitor source being recorded.
    const std::string &source_name() const { return stream_->source_name(); }

private:
    explicit SystemAudioCapture(std::unique_ptr<pulse::RecordStream> stream) : stream_(std::move(stream)) {}

    std::unique_ptr<pulse::RecordStream> stream_;
};

}  // namespace veska::capture
