// The two worker threads of a live recording. Neither touches standard output: both publish events through
// a callback (the engine's outbox, which the server loop writes out while input is idle).
//
// The audio-level emitter publishes the microphone and system-audio levels every 100 ms. The chunk
// transcriber polls the capture sink every 300 ms for a chunk of at least `chunk_seconds`, gates it for
// speech, has it transcribed, labels it with a speaker (the chunk's dominant source; for meeting audio the
// caption vote), stores it through its own store connection and publishes it. A segment that cannot be
// stored is not published, so the live view never shows what `meeting.get` will not return. Worker warnings
// go to standard error, one line each.
//
// A recording's language is detected once: the first chunk that passes the speech gate is transcribed with
// detection, and every later chunk of the recording in the language found. Detection costs a second encoder
// pass over a whole 30 s window, several times the cost of a short chunk.
//
// Transcription sits behind `ChunkTranscription`, so the processing of a chunk can be exercised with a
// scripted transcriber; `whisper_chunk_transcription` is the Whisper engine's, called on the transcriber's
// own thread (it waits for the answer anyway).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "capture/sink.h"
#include "recording/recording_clock.h"
#include "speech_gate/speech_gate.h"
#include "store/store.h"
#include "threads/worker.h"

namespace veska::whisper {
class WhisperEngine;
}

namespace veska::recording {

using Warn = std::function<void(std::string_view)>;

// Hands an event (its name and payload) to whoever writes the engine's events; called from worker threads.
using Publish = std::function<void(std::string event, nlohmann::json payload)>;

// Warnings of the workers: one line "veska-engine: {warning}" on standard error.
void report_warning(std::string_view warning);

struct LiveTranscript {
    std::string text;
    float confidence = 0.0f;
    std::optional<std::string> language;  // the language the chunk was transcribed in, when known
};

// "Transcribe this chunk" and "is there a model to do it with".
class ChunkTranscription {
public:
    virtual ~ChunkTranscription() = default;
    virtual bool model_loaded() = 0;
    // 16 kHz mono audio in `language`; detected when absent.
    virtual quorix::Result<LiveTranscript> transcribe(std::vector<float> audio,
                                                      const std::optional<std::string> &language) = 0;
};

// The Whisper engine's transcription, run on the calling thread.
std::shared_ptr<ChunkTranscription> whisper_chunk_transcription(std::shared_ptr<whisper::WhisperEngine> engine);

struct LevelEmitterOptions {
    std::chrono::milliseconds interval{100};
};

// Publishes {"mic", "system"} as `audio.level` every interval until stopped, then one with both levels 0.
quorix::Result<threads::Worker> spawn_audio_level_emitter(std::shared_ptr<capture::CaptureSink> sink, Publish publish,
                                                          LevelEmitterOptions options = {});

using DetectorFactory =
    std::function<quorix::Result<std::unique_ptr<speech_gate::VoiceActivityDetector>>()>;

struct ChunkTranscriberOptions {
    std::chrono::milliseconds poll_interval{300};
    // The Silero detector with the live settings (the detector's defaults).
    DetectorFactory make_detector = [] { return speech_gate::create_silero_detector(speech_gate::DetectorSettings{}); };
    Warn warn = report_warning;
};

struct ChunkTranscriberJob {
    std::shared_ptr<ChunkTranscription> transcription;
    std::shared_ptr<capture::CaptureSink> sink;
    Publish publish;
    std::optional<std::string> db_path;  // none: segments are published but not stored
    std::string meeting_id;
    std::uint64_t chunk_seconds = 0;     // not 0
    std::shared_ptr<const RecordingClock> clock;
};

// Runs until stopped; then takes whatever the sink still holds as one last chunk (model loaded or not).
quorix::Result<threads::Worker> spawn_chunk_transcriber(ChunkTranscriberJob job, ChunkTranscriberOptions options = {});

// What processing one chunk needs; all of it belongs to the transcriber thread.
struct ChunkStep {
    ChunkTranscription &transcription;
    speech_gate::LiveSpeechGate &gate;
    store::Store *store;  // null: no store connection
    const Publish &publish;
    std::string_view meeting_id;
    const RecordingClock &clock;
    const Warn &warn;
    std::optional<std::string> &language;  // the recording's, from its first transcribed chunk on
};

// Gates, transcribes, filters, times, labels, stores and publishes one chunk; a chunk that fails at any
// step is dropped (with a warning where something went wrong). The first chunk transcribed sets the
// recording's language.
void store_chunk_and_emit(const ChunkStep &step, capture::CaptureChunk chunk);

}  // namespace veska::recording
