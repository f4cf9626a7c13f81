// The engine's one doorway to whisper.cpp.
//
// Every whisper.cpp call of the engine goes through this module, so that two things hold everywhere: the
// library's diagnostics reach standard error only (errors and warnings; never standard output, which belongs
// to the protocol), and no C++ exception from inside the library crosses into the rest of the engine. The
// rest of the engine sees our own types, never whisper.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "result.h"
#include "whisper/alignment.h"

struct whisper_context;

namespace veska::whisper::api {

// Routes whisper.cpp's and ggml's log to standard error, keeping errors and warnings. Idempotent.
void install_log_sink();

// Context creation parameters, in our terms.
struct ContextSettings {
    bool use_gpu = false;
    bool flash_attention = false;
    int gpu_device = 0;
    std::optional<DtwParameters> dtw;  // present: DTW token timestamps with this preset
};

// A loaded model: owns the whisper.cpp context and frees it when dropped. It holds no run state; every
// transcription creates its own.
class Context {
public:
    explicit Context(whisper_context *context) : context_(context) {}
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    whisper_context *get() const { return context_; }

private:
    whisper_context *context_;
};

// Reads the model file and creates a context without a run state. Fails with "Failed to create a new
// whisper context." when whisper.cpp gives none.
quorix::Result<std::unique_ptr<Context>> create_context(const std::filesystem::path &model_file,
                                                        const ContextSettings &settings);

}  // namespace veska::whisper::api
