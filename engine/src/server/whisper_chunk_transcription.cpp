// The live chunk transcriber's view of the Whisper engine: both questions are asked on the process-wide
// runtime while the transcriber thread waits, like every other caller of the engine's operations.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "server/live_workers.h"
#include "server/runtime.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

namespace {

class WhisperChunkTranscription final : public ChunkTranscription {
public:
    explicit WhisperChunkTranscription(std::shared_ptr<whisper::WhisperEngine> engine) : engine_(std::move(engine)) {}

    bool model_loaded() override {
        return block_on(runtime(), [engine = engine_] { return engine->is_model_loaded(); });
    }

    quorix::Result<LiveTranscript> transcribe(std::vector<float> audio) override {
        try {
            auto transcribed = block_on(runtime(), [engine = engine_, audio = std::move(audio)]() mutable {
                return engine->transcribe_audio_with_confidence(std::move(audio), std::nullopt);
            });
            if (!transcribed) return quorix::fail(transcribed.error());
            return LiveTranscript{std::move(transcribed->text), transcribed->confidence};
        } catch (const std::exception &e) {
            // Whatever escapes the run costs this chunk, not the recording.
            return quorix::fail(std::string(e.what()));
        }
    }

private:
    std::shared_ptr<whisper::WhisperEngine> engine_;
};

}  // namespace

std::shared_ptr<ChunkTranscription> whisper_chunk_transcription(std::shared_ptr<whisper::WhisperEngine> engine) {
    return std::make_shared<WhisperChunkTranscription>(std::move(engine));
}

}  // namespace veska::server
