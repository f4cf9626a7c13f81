#include "whisper/whisper_api.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include <whisper.h>

namespace veska::whisper::api {

namespace {

whisper_alignment_heads_preset to_whisper(DtwPreset preset) {
    switch (preset) {
    case DtwPreset::TinyEn: return WHISPER_AHEADS_TINY_EN;
    case DtwPreset::Tiny: return WHISPER_AHEADS_TINY;
    case DtwPreset::BaseEn: return WHISPER_AHEADS_BASE_EN;
    case DtwPreset::Base: return WHISPER_AHEADS_BASE;
    case DtwPreset::SmallEn: return WHISPER_AHEADS_SMALL_EN;
    case DtwPreset::Small: return WHISPER_AHEADS_SMALL;
    case DtwPreset::MediumEn: return WHISPER_AHEADS_MEDIUM_EN;
    case DtwPreset::Medium: return WHISPER_AHEADS_MEDIUM;
    case DtwPreset::LargeV1: return WHISPER_AHEADS_LARGE_V1;
    case DtwPreset::LargeV2: return WHISPER_AHEADS_LARGE_V2;
    case DtwPreset::LargeV3: return WHISPER_AHEADS_LARGE_V3;
    case DtwPreset::LargeV3Turbo: return WHISPER_AHEADS_LARGE_V3_TURBO;
    }
    return WHISPER_AHEADS_NONE;
}

void write_stderr(const char *text) {
    std::size_t size = std::strlen(text), done = 0;
    while (done < size) {
        ssize_t n = ::write(STDERR_FILENO, text + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Keeps errors and warnings (and the continuation pieces of a kept line); drops info and debug chatter.
// whisper.cpp logs from whichever thread runs it, so the "kept" state is per thread.
void log_to_stderr(ggml_log_level level, const char *text, void *) {
    thread_local bool keeping = false;
    if (text == nullptr) return;
    if (level != GGML_LOG_LEVEL_CONT) keeping = level == GGML_LOG_LEVEL_ERROR || level == GGML_LOG_LEVEL_WARN;
    if (keeping) write_stderr(text);
}

}  // namespace

void install_log_sink() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(&log_to_stderr, nullptr); });
}

Context::~Context() {
    if (context_ != nullptr) whisper_free(context_);
}

quorix::Result<std::unique_ptr<Context>> create_context(const std::filesystem::path &model_file,
                                                        const ContextSettings &settings) {
    install_log_sink();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = settings.use_gpu;
    params.flash_attn = settings.flash_attention;
    params.gpu_device = settings.gpu_device;
    params.dtw_token_timestamps = settings.dtw.has_value();
    params.dtw_aheads_preset = settings.dtw ? to_whisper(settings.dtw->preset) : WHISPER_AHEADS_NONE;
    params.dtw_n_top = -1;
    params.dtw_aheads = {0, nullptr};
    params.dtw_mem_size = settings.dtw ? settings.dtw->working_memory_bytes : params.dtw_mem_size;

    whisper_context *context = nullptr;
    try {
        context = whisper_init_from_file_with_params_no_state(model_file.c_str(), params);
    } catch (...) {
        context = nullptr;
    }
    if (context == nullptr) return quorix::fail("Failed to create a new whisper context.");
    try {
        return std::make_unique<Context>(context);
    } catch (...) {
        whisper_free(context);
        return quorix::fail("Failed to create a new whisper context.");
    }
}

}  // namespace veska::whisper::api
