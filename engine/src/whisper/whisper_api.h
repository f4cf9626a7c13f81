// The engine's one doorway to whisper.cpp.
//
// Every whisper.cpp call of the engine goes through this module, so that two things hold everywhere: the
// library's diagnostics reach standard error only (errors and warnings; never standard output, which belongs
// to the protocol), and no C++ exception from inside the library crosses into the rest of the engine. The
// rest of the engine sees our own types, never whisper.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "whisper/alignment.h"

struct whisper_context;
struct whisper_state;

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
// The same from a model file open on `fd`, read from its start; the descriptor stays the caller's. Loading
// from the descriptor a check has read means whisper.cpp reads the very file that was checked.
quorix::Result<std::unique_ptr<Context>> create_context(int fd, const ContextSettings &settings);

// The working memory of one transcription run (mel spectrogram, caches, results). Each run has its own, so
// runs on one context can proceed at once. Freed when dropped.
class State {
public:
    explicit State(whisper_state *state) : state_(state) {}
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    whisper_state *get() const { return state_; }
    // For a state that whisper.cpp has already freed itself: it is then not freed again.
    void abandon() { state_ = nullptr; }

private:
    whisper_state *state_;
};

// Creates a fresh run state for the context. Fails with "whisper.cpp could not create a run state" (its
// diagnostic, on standard error, says why).
quorix::Result<std::unique_ptr<State>> create_state(const Context &context);

// The settings of one run that differ from whisper.cpp's beam-search defaults.
struct RunParameters {
    int threads = 4;
    int beam_size = 3;
    float temperature = 0.2f;
    std::optional<std::string> language;  // a language code whisper.cpp knows; absent: detect it
    bool translate = false;               // into English
    std::string initial_prompt;           // empty: none
    int audio_context = 0;                // encoder positions (20 ms each) the audio is encoded into; 0: the
                                          // model's whole 30 s window
};

// whisper.cpp's own default thread count: 4, or fewer on a machine with fewer hardware threads.
int default_thread_count();

// Whether whisper.cpp knows this language code or name ("en", "english"). Never true for text holding NUL.
bool is_known_language(const std::string &language);

// One full run over 16 kHz mono audio into `state`. Errors word whisper.cpp's failure codes, for example
// "whisper.cpp failed to encode the audio (code -6)"; an exception inside the library becomes an error too.
quorix::Status run_full(const Context &context, State &state, const RunParameters &parameters,
                        std::span<const float> audio);

// The results of a finished run. Segment texts come back as valid UTF-8 (ill-formed bytes replaced by
// U+FFFD); absent when whisper.cpp has none for the index.
int segment_count(const State &state);
// The language a finished run transcribed in (the one it was given, or the one it detected) as whisper.cpp's
// code ("en"); absent when the run has none.
std::optional<std::string> run_language(const State &state);
std::optional<std::string> segment_text(const State &state, int segment);

struct TokenProbability {
    int id = 0;
    float p = 0.0f;
};
std::vector<TokenProbability> segment_token_probabilities(const State &state, int segment);

// A token of a segment with its text (ill-formed UTF-8 replaced by U+FFFD, a missing text empty: a token
// can end inside a character) and its estimated start and end in centiseconds, -1 when whisper.cpp has none.
struct Token {
    std::string text;
    std::int64_t t0 = -1;
    std::int64_t t1 = -1;
};
// Empty for a segment index the run does not have. The context supplies the token texts.
std::vector<Token> segment_tokens(const Context &context, const State &state, int segment);

}  // namespace veska::whisper::api
