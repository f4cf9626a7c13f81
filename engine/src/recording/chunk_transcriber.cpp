// The chunk transcriber thread and the processing of one live chunk.
//
// Chunks are at least `chunk_seconds` long, and each poll takes everything buffered since the last chunk,
// so a transcriber that falls behind gets longer chunks and no audio is skipped. While no model is loaded the
// audio waits in the sink.
#include <string>
#include <utility>

#include "base/saturating.h"
#include "capture/resample.h"
#include "log/log.h"
#include "protocol/results.h"
#include "recording/live_workers.h"
#include "speakers/segment_speakers.h"
#include "whisper/live_text.h"

namespace veska::recording {

namespace {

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
                           const threads::StopFlag &stop) {
    auto detector = options.make_detector();
    if (!detector) {
        options.warn("live speech gate failed to start: " + detector.error());
        return;
    }
    speech_gate::LiveSpeechGate gate(std::move(detector).value());

    const std::uint64_t minimum_samples =
        quorix::saturating_mul<std::uint64_t>(job.chunk_seconds, capture::kEngineSampleRate);

    std::optional<store::Store> store = open_own_store(job.db_path, options.warn);
    std::optional<std::string> language;
    const ChunkStep step{*job.transcription, gate, store ? &*store : nullptr, job.publish, job.meeting_id,
                         *job.clock, options.warn, language};

    while (!stop.requested()) {
        if (stop.sleep_for(options.poll_interval)) break;
        if (!job.transcription->model_loaded()) continue;
        auto chunk = job.sink->take_chunk(minimum_samples);
        if (!chunk) continue;
        store_chunk_and_emit(step, std::move(*chunk));
    }
    // The recording has stopped and its capture is finalised: what is left is the end of the recording.
    if (auto last = job.sink->take_chunk(1)) store_chunk_and_emit(step, std::move(*last));
}

// The speaker of a segment from the chunk's source; for meeting audio the caption vote's winner when the
// store has one.
speakers::SegmentSpeaker speaker_for(capture::ChunkSource source, store::Store *store, std::string_view meeting_id,
                                     const SegmentTimes &times) {
    switch (source) {
    case capture::ChunkSource::microphone:
        return speakers::microphone_speaker();
    case capture::ChunkSource::multiple:
        return speakers::multiple_speakers();
    case capture::ChunkSource::none:
        return {};
    case capture::ChunkSource::system:
        break;
    }
    std::optional<speakers::CaptionAttribution> winner;
    if (store) {
        // A failed vote labels the segment as plain meeting audio, like a vote without a winner.
        auto voted = store->caption_attribution_for_range(meeting_id, times.start_ms, times.end_ms);
        if (voted) winner = std::move(*voted);
    }
    return speakers::meeting_audio_speaker(winner);
}

}  // namespace

void report_warning(std::string_view warning) { log::report(warning); }

quorix::Result<threads::Worker> spawn_chunk_transcriber(ChunkTranscriberJob job, ChunkTranscriberOptions options) {
    return threads::Worker::spawn("chunk transcriber thread",
                                  [job = std::move(job), options = std::move(options)](const threads::StopFlag &stop) {
                                      run_chunk_transcriber(job, options, stop);
                                  });
}

void store_chunk_and_emit(const ChunkStep &step, capture::CaptureChunk chunk) {
    // The sink's chunks are already the transcription input, 16 kHz mono: they go on as they are.
    const std::uint64_t frames = chunk.samples.size();
    auto speech = step.gate.chunk_has_speech(chunk.samples);
    if (!speech) {
        step.warn("live speech gate rejected a chunk after an error: " + speech.error());
        return;
    }
    if (!*speech) return;

    auto transcript = step.transcription.transcribe(std::move(chunk.samples), step.language);
    if (!transcript) {
        step.warn("live chunk transcription failed: " + transcript.error());
        return;
    }
    if (!step.language) step.language = transcript->language;
    if (!whisper::is_publishable_live_text(transcript->text)) return;

    const SegmentTimes times = step.clock.segment_times(chunk.start_frame, frames);
    speakers::SegmentSpeaker speaker = speaker_for(chunk.source, step.store, step.meeting_id, times);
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
    step.publish("transcript.segment", protocol::live_segment_payload(step.meeting_id, segment));
}

}  // namespace veska::recording
