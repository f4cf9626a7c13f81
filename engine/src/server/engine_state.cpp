/*
 * Builds and destroys the engine state where Recording is a complete type, as its unique_ptr needs
 * for deletion; the header only declares that class.
 */
#include "server/engine_state.h"

#include "capture/disk_status.h"
#include "recording/recording.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

EngineState::EngineState(store::Store store, std::shared_ptr<whisper::WhisperEngine> whisper)
    : store(std::move(store)),
      whisper(std::move(whisper)),
      recording_options(std::make_shared<const recording::RecordingOptions>()),
      disk_status(std::make_shared<capture::DiskStatus>()) {}

EngineState::~EngineState() = default;

}  // namespace veska::server
