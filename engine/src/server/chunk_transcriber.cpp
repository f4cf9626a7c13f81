// The chunk transcriber thread and the processing of one live chunk.
//
// Chunks are at least `chunk_seconds` long, and each poll takes everything buffered since the last chunk,
// so a transcriber that falls behind gets longer chunks and no audio is skipped. While no model is loaded the
// audio waits in the sink.
#include <limits>
#include <string>
#include <utility>

#include "capture/resample.h"
#include "log/log.h"
#include "protocol/results.h"
#include "server/live_workers.h"
#include "whisper/live_text.h"

namespace veska::server {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t minimum_chunk_frames(std::uint64_t chunk_seconds, std::uint32_t sample_rate) {
    std::uint64_t frames;
    if (__builtin_mul_overflow(chunk_seconds, static_cast<std::uint64_t>(sample_rate), &frames)) frames = kMax;
    return std::max<std::uint64_t>(frames, sample_rate);
}

std::optional<store::Store> open_own_store(const std::optional<std::string> &db_path, const Warn &warn) {
    if (!db_path) {
        warn("chunk transcriber: no --db; segments will not persist");
        return std::nullopt;
    }
    auto opened = store::open(*db_path);
    if (!opened) {
        warn("chunk transcriber store open failed: " + opened.error().text());
        return std::nullopt;
    }
    return std::move(opened).value();
}

void run_chunk_transcriber(const ChunkTranscriberJob &job, const ChunkTranscriberOptions &options,
                           const StopFlag &stop) {
    auto detector = options.make_detector();
    if (!detector) {
        options.warn("live speech gate failed to start: " + detector.error());
        return;
    }
    speech_gate::LiveSpeechGate gate(std::move(detector).value());

    const std::uint32_t sample_rate = std::max<std::uint32_t>(job.sink->sample_rate(), 1);
    const std::uint16_t channels = std::max<std::uint16_t>(job.sink->channels(), 1);
    const std::uint64_t minimum_frames = minimum_chunk_frames(job.chunk_seconds, sample_rate);

    std::optional<store::Store> store = open_own_store(job.db_path, options.warn);
    const ChunkStep step{*job.transcription, gate, store ? &*store : nullptr, *job.outbox, job.meeting_id,
                         *job.clock, options.warn};

    while (!stop.requested()) {
        if (stop.sleep_for(options.poll_interval)) break;
        if (!job.transcription->model_loaded()) continue;
        auto chunk = job.sink->take_chunk(minimum_frames);
        if (!chunk) continue;
        store_chunk_and_emit(step, std::move(*chunk), sample_rate, channels);
    }
    // The recording has stopped and its capture is finalised: what is left is the end of the recording.
    if (auto last = job.sink->take_chunk(1)) store_chunk_and_emit(step, std::move(*last), sample_rate, channels);
}

// The speaker of a segment from the chunk's source; for meeting audio the caption vote's winner when the
// store has one.
struct Speaker {
    std::optional<std::string> id;
    std::optional<std::string> label;
};

Speaker speaker_for(capture::ChunkSource source, store::Store *store, std::string_view meeting_id,
                    const SegmentTimes &times) {
    switch (source) {
    case capture::ChunkSource::microphone:
        return {"source:microphone", "You"};
    case capture::ChunkSource::multiple:
        return {"source:multiple", "Multiple speakers"};
    case capture::ChunkSource::none:
        return {};
    case capture::ChunkSource::system:
        break;
    }
    if (store) {
        // A failed vote labels the segment as plain meeting audio, like a vote without a winner.
        auto winner = store->caption_attribution_for_range(meeting_id, times.start_ms, times.end_ms);
        if (winner && *winner) return {"caption:" + (*winner)->speaker_key, (*winner)->speaker_name};
    }
    return {"source:system", "Meeting audio"};
}

}  // namespace

void report_warning(std::string_view warning) { log::report(warning); }

quorix::Result<Worker> spawn_chunk_transcriber(ChunkTranscriberJob job, ChunkTranscriberOptions options) {
    return Worker::spawn("chunk transcriber", [job = std::move(job), options = std::move(options)](const StopFlag &stop) {
        run_chunk_transcriber(job, options, stop);
    });
}

void store_chunk_and_emit(const ChunkStep &step, capture::CaptureChunk chunk, std::uint32_t sample_rate,
                          std::uint16_t channels) {
    const std::uint64_t frames = chunk.samples.size() / std::max<std::uint16_t>(channels, 1);
    std::vector<float> audio = capture::to_transcription_input(chunk.samples, sample_rate, channels);
    chunk.samples = {};

    auto speech = step.gate.chunk_has_speech(audio);
    if (!speech) {
        step.warn("live speech gate rejected a chunk after an error: " + speech.error());
        return;
    }
    if (!*speech) return;

    auto transcript = step.transcription.transcribe(std::move(audio));
    if (!transcript) {
        step.warn("live chunk transcription failed: " + transcript.error());
        return;
    }
    if (!whisper::is_publishable_live_text(transcript->text)) return;

    const SegmentTimes times = step.clock.segment_times(chunk.start_frame, frames, sample_rate);
    Speaker speaker = speaker_for(chunk.source, step.store, step.meeting_id, times);
    protocol::TranscriptSegmentDto segment{
        .text = std::move(transcript->text),  // as returned, not trimmed
        .start_ms = times.start_ms,
        .end_ms = times.end_ms,
        .speaker_id = std::move(speaker.id),
        .speaker_label = std::move(speaker.label),
        .confidence = transcript->confidence,
    };
    if (step.store) {
        if (auto stored = step.store->append_segment(step.meeting_id, segment); !stored) {
            step.warn("chunk segment persist failed: " + stored.error().text());
            return;
        }
    }
    step.outbox.push_event("transcript.segment", protocol::live_segment_payload(step.meeting_id, segment));
}

}  // namespace veska::server
