/*
 * Loads a named model into the transcriber and runs live chunks on it. The factory installs the
 * log sink before it builds an engine. load_model then takes a file from the library through a
 * size check, a structure check and the hardware settings before the transcriber gets it. The live
 * path and the warm-up share one method, so the warm-up meets the same settings as a real chunk of
 * its length.
 */
#include "whisper/whisper_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "hardware/hardware_profile.h"
#include "whisper/model_structure.h"
#include "vocabulary/vocabulary.h"

namespace veska::whisper {

quorix::Result<std::shared_ptr<WhisperEngine>> WhisperEngine::new_with_models_dir(
    std::optional<std::filesystem::path> models_dir, DownloadSettings download, const EnvironmentLookup &environment) {
    ::setenv("GGML_METAL_LOG_LEVEL", "1", 1);
    ::setenv("WHISPER_LOG_LEVEL", "1", 1);
    api::install_log_sink();
    if (!models_dir) {
        auto fallback = default_models_dir(environment);
        if (!fallback) return quorix::fail(fallback.error());
        models_dir = std::move(fallback.value());
    }
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    return std::shared_ptr<WhisperEngine>(new WhisperEngine(std::move(*models_dir), std::move(download)));
}

quorix::Status WhisperEngine::load_model(const std::string &name) {
    auto file = library_.available_file(name);
    if (!file) return quorix::fail(file.error());
    // This comes after the library lookup, so an error from the library is returned even when the
    // model is loaded already.
    if (transcriber_.current_model() == name) return {};
    if (auto sized = ModelLibrary::check_size(name, *file); !sized) return sized;

    // whisper.cpp reads exactly the file that was checked: the same open file, whatever happens to the path.
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return quorix::fail("Model " + name + " is not downloaded");
    // Closes the descriptor on each return below, the failed checks included. It is declared after
    // the test for a failed open, so it never holds a negative descriptor.
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { ::close(fd); }
    } close_on_exit{fd};
    // A name without catalogue parameters has nothing to be compared with and is reported as
    // corrupted too.
    const std::optional<ModelHyperParameters> expected = catalogue_hyper_parameters(name);
    if (!expected || !check_model_structure(fd, *expected))
        return quorix::fail("Model " + name + " is corrupted and cannot be loaded");

    const auto acceleration = acceleration_for(quorix::meetings_core::HardwareProfile::detect());
    api::ContextSettings settings;
    settings.dtw = dtw_parameters_for_model(name);
    settings.use_gpu = acceleration.use_gpu;
    // whisper.cpp turns DTW timestamps off when flash attention is on, so a model with a DTW
    // preset gives up flash attention. settings.dtw must be set before this line.
    settings.flash_attention = acceleration.flash_attention_requested && !settings.dtw;
    settings.gpu_device = acceleration.gpu_device;
    if (auto loaded = transcriber_.load(name, fd, settings); !loaded)
        return quorix::fail("Failed to load model " + name + ": " + loaded.error());
    return {};
}

quorix::Status WhisperEngine::warm_up() {
    constexpr std::size_t kWarmUpSamples = 2 * 16000;  // one live chunk
    auto ran = transcribe_live_chunk(std::vector<float>(kWarmUpSamples, 0.0f), "en");
    if (!ran) return quorix::fail(ran.error());
    return {};
}

quorix::Result<Transcription> WhisperEngine::transcribe_live_chunk(std::vector<float> audio,
                                                                   const std::optional<std::string> &language) {
    // The settings depend on the chunk's length, so they are worked out before the audio is moved
    // away.
    auto parameters = live_run_parameters(quorix::meetings_core::HardwareProfile::detect(), audio.size(), {},
                                          vocabulary::asr_prompt());
    return transcriber_.transcribe_chunk(std::move(audio), language, std::move(parameters));
}

}  // namespace veska::whisper
