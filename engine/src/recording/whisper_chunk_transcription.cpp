// The live chunk transcriber's view of the Whisper engine. Both questions are asked on the transcriber's own
// thread, which has nothing else to do until the answer is there.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "recording/live_workers.h"
#include "whisper/whisper_engine.h"

namespace veska::recording {

namespace {

class WhisperChunkTranscription final : public ChunkTranscription {
public:
    explicit WhisperChunkTranscription(std::shared_ptr<whisper::WhisperEngine> engine) : engine_(std::move(engine)) {}

    bool model_loaded() override { return engine_->is_model_loaded(); }

    quorix::Result<LiveTranscript> transcribe(std::vector<float> audio,
                                              const std::optional<std::string> &language) override {
        try {
            auto transcribed = engine_->transcribe_live_chunk(std::move(audio), language);
            if (!transcribed) return quorix::fail(transcribed.error());
            return LiveTranscript{std::move(transcribed->text), transcribed->confidence,
                                  std::move(transcribed->language)};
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

}  // namespace veska::recording
