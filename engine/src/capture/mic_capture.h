// The capture of one recording: the microphone, optionally the system audio, the capture sink with its mixer
// and the recording's WAV file, started together and finalised together.
//
// The microphone is recorded at its own rate and channel count, always as 32-bit floats: the audio server
// converts from whatever the device delivers, so every device format is accepted. A start either works
// completely or leaves nothing behind: no stream on the server, no thread, and no WAV file if this start
// created it. Once running, a stream that fails (a microphone unplugged, a sink removed, the audio server
// gone) is reported as a warning once, its level reads 0 from then on, and the recording goes on with what
// still delivers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture/record_source.h"
#include "capture/sink.h"
#include "capture/system_audio.h"
#include "pulse/pulse.h"
#include "threads/worker.h"

namespace veska::devices {
struct MicrophoneSource;
}

namespace veska::capture {

struct MicCaptureOptions {
    pulse::ConnectOptions connect;
    // Audio per callback, asked of the server for both streams. Each callback costs a thread wake-up in the
    // engine and in the server, so 50 ms records at about half the CPU of 20 ms; the delay it adds is small
    // beside the live chunks' seconds.
    std::chrono::milliseconds fragment{50};
    // How long the mixer waits for a source that has not delivered before it mixes silence in its place:
    // several fragments, so a source that delivers late or in bursts is not taken for one that stopped.
    SinkOptions sink{std::chrono::milliseconds(250)};
    // Receives the warnings of the streams ("capture stream error: {error}"), on their threads. Empty: the
    // engine's standard error.
    CaptureWarn warn;
    // Told of every write to the WAV file (engine.health's disk_ok); none: write failures are only answered.
    std::shared_ptr<DiskStatus> disk;
};

struct RecordedAudio {
    std::filesystem::path wav_path;
    double duration_s = 0.0;  // the audio the file holds
};

// What finishing a capture leaves: the file with the audio it holds, and the error when the file could not be
// completed (its last samples are missing; its header matches what it holds wherever that could be written).
struct FinishedCapture {
    RecordedAudio audio;
    std::optional<std::string> error;
};

class MicCapture {
public:
    // Starts capture into a new WAV file at `wav_path` (16 kHz mono). The microphone is the input device
    // named `mic_device` (byte for byte), else the default input device; system audio is recorded when
    // `system_device` is present, whatever it says. Errors are the device lookup's ("input device not found:
    // {name}", ...), the WAV file's, the resampler's ("audio source reported a zero sample rate"), the system
    // audio's, the stream's, or the mixer thread's.
    static quorix::Result<MicCapture> start(const std::filesystem::path &wav_path,
                                            const std::optional<std::string> &mic_device,
                                            const std::optional<std::string> &system_device,
                                            MicCaptureOptions options = {});

    MicCapture(MicCapture &&) noexcept;
    MicCapture &operator=(MicCapture &&) noexcept;
    // A capture dropped without finalisation still stops its streams and its mixer; its WAV file keeps the
    // audio mixed so far with a current header.
    ~MicCapture();

    // While paused incoming audio is discarded and both levels read 0.
    void set_paused(bool paused);

    // Where audio recorded from now on begins in the mixed stream: after what is mixed and what the queues
    // still hold. Asked while paused (nothing is mixed then), before the capture resumes.
    std::uint64_t resume_frame() const;

    // Stops both sources, lets the mixer drain what they delivered, and completes the WAV file. Errors: "WAV
    // already finalized", or the file's own.
    quorix::Result<RecordedAudio> finalize() &&;
    // The same, answering the file and what it holds whether or not it could be completed.
    FinishedCapture finish() &&;

    // The sink, for the workers that read levels and take chunks.
    const std::shared_ptr<CaptureSink> &sink() const { return sink_; }
    const std::filesystem::path &wav_path() const { return wav_path_; }

private:
    MicCapture() = default;
    // Everything after the WAV file; a failure returns with all of it released again, the file closed.
    static quorix::Result<MicCapture> assemble(const std::filesystem::path &wav_path, WavFile wav,
                                               const devices::MicrophoneSource &microphone, bool system_audio,
                                               const MicCaptureOptions &options);
    quorix::Status start_microphone(const devices::MicrophoneSource &microphone,
                                    const MicCaptureOptions &options, const CaptureWarn &warn);
    quorix::Status start_mixer();
    void stop_sources_and_mixer();

    std::filesystem::path wav_path_;
    std::shared_ptr<CaptureSink> sink_;
    std::unique_ptr<pulse::RecordStream> microphone_;
    std::optional<SystemAudioCapture> system_audio_;
    std::optional<threads::Worker> mixer_;
    std::shared_ptr<DiskStatus> disk_;
};

}  // namespace veska::capture
