// Starting and finalising a recording's capture, step by step in a fixed order: microphone lookup, WAV file,
// resampler, sink, system audio, microphone stream, mixer. Finalisation closes the producers before it stops
// the mixer, so everything they delivered is drained into the file.
#include "capture/mic_capture.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "devices/devices.h"
#include "log/log.h"

namespace veska::capture {

namespace {

constexpr const char *kMicrophoneStreamName = "quorix-veska-engine-microphone";

}  // namespace

MicCapture::MicCapture(MicCapture &&) noexcept = default;

MicCapture &MicCapture::operator=(MicCapture &&other) noexcept {
    if (this != &other) {
        stop_sources_and_mixer();
        wav_path_ = std::move(other.wav_path_);
        sink_ = std::move(other.sink_);
        microphone_ = std::move(other.microphone_);
        system_audio_ = std::move(other.system_audio_);
        mixer_ = std::move(other.mixer_);
        disk_ = std::move(other.disk_);
    }
    return *this;
}

MicCapture::~MicCapture() { stop_sources_and_mixer(); }

quorix::Result<MicCapture> MicCapture::start(const std::filesystem::path &wav_path,
                                             const std::optional<std::string> &mic_device,
                                             const std::optional<std::string> &system_device,
                                             MicCaptureOptions options) {
    auto microphone = devices::find_microphone(mic_device, options.connect);
    if (!microphone) return quorix::fail(microphone.error());

    auto wav = WavFile::create(wav_path, kEngineSampleRate, 1);
    if (!wav) return quorix::fail(wav.error());
    // The file is this start's own from here on: if the rest fails it is removed again (after assemble has
    // closed it), so a recording that cannot start leaves nothing behind. A file that was there before was
    // refused above and is never touched.
    auto capture = assemble(wav_path, std::move(wav).value(), *microphone, system_device.has_value(), options);
    if (!capture) {
        std::error_code ignored;
        std::filesystem::remove(wav_path, ignored);
    }
    return capture;
}

quorix::Result<MicCapture> MicCapture::assemble(const std::filesystem::path &wav_path, WavFile wav,
                                                const devices::MicrophoneSource &microphone, bool system_audio,
                                                const MicCaptureOptions &options) {
    auto resampler = StreamingResampler::create(microphone.sample_spec.rate, ResamplerQuality::fast);
    if (!resampler) return quorix::fail(resampler.error());

    CaptureWarn warn = options.warn;
    if (!warn) warn = [](const std::string &message) { log::report(message); };

    // Whatever was made is released by the capture's destructor when a step fails.
    MicCapture capture;
    capture.wav_path_ = wav_path;
    capture.disk_ = options.disk;
    capture.sink_ =
        CaptureSink::create(std::move(resampler).value(), std::move(wav), system_audio, options.sink, options.disk);
    if (system_audio) {
        auto system = SystemAudioCapture::start(
            capture.sink_, SystemAudioOptions{options.connect, options.fragment, warn});
        if (!system) return quorix::fail(system.error());
        capture.system_audio_.emplace(std::move(system).value());
    }
    if (auto started = capture.start_microphone(microphone, options, warn); !started) {
        return quorix::fail(started.error());
    }
    if (auto started = capture.start_mixer(); !started) return quorix::fail(started.error());
    return capture;
}

quorix::Status MicCapture::start_microphone(const devices::MicrophoneSource &microphone,
                                            const MicCaptureOptions &options, const CaptureWarn &warn) {
    // The device's own rate and channel count; the server delivers them as 32-bit floats whatever the
    // device's sample format is.
    pulse::RecordOptions record;
    record.source_name = microphone.source_name;
    record.rate = microphone.sample_spec.rate;
    record.channels = microphone.sample_spec.channels;
    record.stream_name = kMicrophoneStreamName;
    record.fragment = options.fragment;
    record.connect = options.connect;
    auto on_data = [sink = sink_](std::span<const float> samples, std::uint32_t rate, std::uint16_t channels) {
        sink->push_mic(samples, rate, channels);
    };
    // A microphone that is gone reads as silent rather than at its last level.
    auto on_lost = [sink = sink_, warn](const std::string &message) {
        sink->source_lost(AudioSource::microphone);
        warn(message);
    };
    auto stream = open_source_stream(record, std::move(on_data), std::move(on_lost));
    if (!stream) return quorix::fail(stream.error());
    microphone_ = std::move(stream).value();
    return microphone_->start();
}

quorix::Status MicCapture::start_mixer() {
    auto mixer = spawn_mixer(sink_);
    if (!mixer) return quorix::fail(mixer.error());
    mixer_.emplace(std::move(mixer).value());
    return {};
}

void MicCapture::set_paused(bool paused) {
    if (sink_) sink_->set_paused(paused);
}

std::uint64_t MicCapture::resume_frame() const {
    if (!sink_) return 0;
    const std::uint64_t queued = std::max(sink_->source_queue_len(AudioSource::microphone),
                                          sink_->source_queue_len(AudioSource::system));
    return sink_->total_mixed_samples() + queued;
}

void MicCapture::stop_sources_and_mixer() {
    // Closing a stream waits until the server has removed it; no callback runs after that.
    microphone_.reset();
    system_audio_.reset();
    if (mixer_) {
        mixer_->request_stop();
        mixer_->join();
        mixer_.reset();
    }
}

quorix::Result<RecordedAudio> MicCapture::finalize() && {
    FinishedCapture finished = std::move(*this).finish();
    if (finished.error) return quorix::fail(std::move(*finished.error));
    return std::move(finished.audio);
}

FinishedCapture MicCapture::finish() && {
    if (!sink_) return {RecordedAudio{wav_path_, 0.0}, "WAV already finalized"};
    // Producers first, so that the mixer drains everything they delivered before it ends.
    stop_sources_and_mixer();
    const std::shared_ptr<CaptureSink> sink = std::move(sink_);

    auto wav = sink->take_wav();
    if (!wav) return {RecordedAudio{wav_path_, 0.0}, wav.error()};
    auto path = wav->finalize();
    if (disk_) disk_->record(path ? std::nullopt : std::optional<std::string>(path.error()));
    // The length is what the file holds, which is less than what was mixed when writes failed.
    const double duration_s = static_cast<double>(wav->held_data_bytes() / 2) / kEngineSampleRate;
    FinishedCapture finished{RecordedAudio{wav_path_, duration_s}, std::nullopt};
    if (!path) finished.error = path.error();
    return finished;
}

}  // namespace veska::capture
