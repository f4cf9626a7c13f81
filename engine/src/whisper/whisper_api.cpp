/*
 * Wraps whisper.cpp's C interface in owning objects and result values, turning null returns,
 * failure codes and exceptions from loading, state creation and running into error text. A context
 * is built from a model file, a state is created from the context, and run_full fills that state.
 * The reading functions then copy text, tokens and the language out of it, and answer a missing
 * handle or a segment index out of range with an empty value. Context and State free the handles
 * they still hold when they are destroyed.
 */
#include "whisper/whisper_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <exception>

#include <whisper.h>

#include "text/utf8.h"

namespace veska::whisper::api {

namespace {

// The switch has no default, so a compiler can warn when a preset is added without a mapping; the
// return after it covers a value outside the list.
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
        // write may take only part of the text, so the loop goes on from what was accepted. An
        // error drops the rest, since a lost log line must not disturb a run.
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
    // A continuation piece leaves the flag as this thread's last full message set it: a warning
    // and its continuation are both printed, an info line and its continuation are both dropped.
    if (level != GGML_LOG_LEVEL_CONT) keeping = level == GGML_LOG_LEVEL_ERROR || level == GGML_LOG_LEVEL_WARN;
    if (keeping) write_stderr(text);
}

// whisper_full_with_state's failure codes, in words.
std::string run_failure(int code) {
    const char *what = nullptr;
    switch (code) {
    case -1: what = "could not run voice-activity detection"; break;
    case -2: what = "failed to compute the log-mel spectrogram"; break;
    case -3: what = "failed to detect the language"; break;
    case -4: what = "was asked for too many decoders"; break;
    case -5: what = "was asked for a larger audio context than the model has"; break;
    case -6: what = "failed to encode the audio"; break;
    case -7: what = "could not allocate the decoder's cache"; break;
    case -8:
    case -9: what = "failed to decode"; break;
    default: what = "failed"; break;
    }
    // The code stays in the text beside the words: -6 gives "whisper.cpp failed to encode the
    // audio (code -6)".
    return std::string("whisper.cpp ") + what + " (code " + std::to_string(code) + ")";
}

}  // namespace

void install_log_sink() {
    // The log callback is process-wide, so it is set once even when several threads create
    // contexts at the same time.
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(&log_to_stderr, nullptr); });
}

Context::~Context() {
    if (context_ != nullptr) whisper_free(context_);
}

quorix::Result<std::unique_ptr<Context>> create_context(const std::filesystem::path &model_file,
                                                        const ContextSettings &settings) {
    int fd = ::open(model_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return quorix::fail("Failed to create a new whisper context.");
    // The overload reads through its own duplicate and finishes reading before it returns, so this
    // descriptor can be closed whatever the result.
    auto context = create_context(fd, settings);
    ::close(fd);
    return context;
}

quorix::Result<std::unique_ptr<Context>> create_context(int fd, const ContextSettings &settings) {
    // Comes before any other library call here, so the messages of loading already pass through
    // the filter.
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

    // A buffered stream of its own on a duplicate of the descriptor, from the file's start.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return quorix::fail("Failed to create a new whisper context.");
    std::FILE *file = ::fdopen(own, "rb");
    // Once fdopen succeeds the stream owns the duplicate and fclose closes both; when it fails the
    // duplicate is still open and has to be closed by hand.
    if (file == nullptr) {
        ::close(own);
        return quorix::fail("Failed to create a new whisper context.");
    }
    // A duplicate shares its file offset with the original, so an earlier load from the same
    // descriptor leaves it past the start. The rewind lets a second load work, and it also means
    // that the caller's offset moves.
    std::rewind(file);
    whisper_model_loader loader{};
    loader.context = file;
    loader.read = [](void *stream, void *output, std::size_t size) {
        // With an element size of 1, fread returns a count of bytes, so a short read shows as
        // fewer bytes than asked for.
        return std::fread(output, 1, size, static_cast<std::FILE *>(stream));
    };
    loader.eof = [](void *stream) { return std::feof(static_cast<std::FILE *>(stream)) != 0; };
    // Does nothing, because the stream is closed once below, after success and failure alike;
    // closing it here too would close it twice.
    loader.close = [](void *) {};

    whisper_context *context = nullptr;
    try {
        // The context is created without a state of its own; each run brings one from
        // create_state, which lets several runs share a context.
        context = whisper_init_with_params_no_state(&loader, params);
    } catch (...) {
        context = nullptr;
    }
    std::fclose(file);
    if (context == nullptr) return quorix::fail("Failed to create a new whisper context.");
    // Until make_unique succeeds nothing owns the raw handle, so a failed allocation has to free
    // it here.
    try {
        return std::make_unique<Context>(context);
    } catch (...) {
        whisper_free(context);
        return quorix::fail("Failed to create a new whisper context.");
    }
}

State::~State() {
    if (state_ != nullptr) whisper_free_state(state_);
}

quorix::Result<std::unique_ptr<State>> create_state(const Context &context) {
    whisper_state *state = nullptr;
    try {
        state = whisper_init_state(context.get());
    } catch (...) {
        state = nullptr;
    }
    if (state == nullptr) return quorix::fail("whisper.cpp could not create a run state");
    try {
        return std::make_unique<State>(state);
    } catch (...) {
        whisper_free_state(state);
        return quorix::fail("whisper.cpp could not create a run state");
    }
}

// Read from the same defaults run_full starts with.
int default_thread_count() { return whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH).n_threads; }

bool is_known_language(const std::string &language) {
    // c_str() is read up to the first NUL, so "en" followed by a NUL and more bytes would
    // otherwise pass as "en".
    if (language.find('\0') != std::string::npos) return false;
    try {
        return whisper_lang_id(language.c_str()) >= 0;
    } catch (...) {
        return false;
    }
}

quorix::Status run_full(const Context &context, State &state, const RunParameters &parameters,
                        std::span<const float> audio) {
    // whisper.cpp takes the sample count as an int, so this check keeps the cast below from
    // wrapping; at 16 kHz the limit is about 37 hours.
    if (audio.size() > static_cast<std::size_t>(INT_MAX)) return quorix::fail("the audio is too long for whisper.cpp");
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = std::max(1, parameters.threads);
    params.beam_search.beam_size = parameters.beam_size;
    params.beam_search.patience = 1.0f;
    params.temperature = parameters.temperature;
    // whisper.cpp defaults to English; "auto" asks it to detect the language.
    params.language = parameters.language ? parameters.language->c_str() : "auto";
    params.translate = parameters.translate;
    // params only borrows the language and prompt strings, so parameters must stay alive until the
    // run returns. A null prompt means none.
    params.initial_prompt = parameters.initial_prompt.empty() ? nullptr : parameters.initial_prompt.c_str();
    params.no_timestamps = true;
    params.single_segment = false;
    // whisper.cpp would otherwise print to standard output, which belongs to the protocol.
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Has the library fill in the token times that segment_tokens hands on; max_len splits long
    // segments only while this is on.
    params.token_timestamps = true;
    params.max_len = 200;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.max_initial_ts = 1.0f;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    params.no_speech_thold = 0.55f;
    // 0 keeps the model's full audio context.
    params.audio_ctx = parameters.audio_context;

    int code = 0;
    try {
        code = whisper_full_with_state(context.get(), state.get(), params, audio.data(), static_cast<int>(audio.size()));
    } catch (const std::exception &e) {
        return quorix::fail(std::string("whisper.cpp failed: ") + e.what());
    } catch (...) {
        return quorix::fail("whisper.cpp failed");
    }
    // On this code whisper.cpp has freed the state itself.
    if (code == -7) state.abandon();
    // After the other failure codes the state still belongs to its State object, which frees it.
    if (code != 0) return quorix::fail(run_failure(code));
    return {};
}

// A state without a handle counts as having no segments, so the range checks in the readers below
// turn every index away before the library is called.
int segment_count(const State &state) {
    return state.get() == nullptr ? 0 : whisper_full_n_segments_from_state(state.get());
}

std::optional<std::string> run_language(const State &state) {
    if (state.get() == nullptr) return std::nullopt;
    const int id = whisper_full_lang_id_from_state(state.get());
    const char *code = id >= 0 ? whisper_lang_str(id) : nullptr;
    if (code == nullptr) return std::nullopt;
    return std::string(code);
}

std::optional<std::string> segment_text(const State &state, int segment) {
    if (segment < 0 || segment >= segment_count(state)) return std::nullopt;
    const char *text = whisper_full_get_segment_text_from_state(state.get(), segment);
    if (text == nullptr) return std::nullopt;
    return quorix::text::lossy_utf8(text);
}

std::vector<TokenProbability> segment_token_probabilities(const State &state, int segment) {
    std::vector<TokenProbability> tokens;
    if (segment < 0 || segment >= segment_count(state)) return tokens;
    const int count = whisper_full_n_tokens_from_state(state.get(), segment);
    // A negative count is raised to 0 before the cast, which would otherwise ask for an enormous
    // reservation.
    tokens.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const whisper_token_data data = whisper_full_get_token_data_from_state(state.get(), segment, i);
        tokens.push_back({data.id, data.p});
    }
    return tokens;
}

std::vector<Token> segment_tokens(const Context &context, const State &state, int segment) {
    std::vector<Token> tokens;
    if (context.get() == nullptr || segment < 0 || segment >= segment_count(state)) return tokens;
    const int count = whisper_full_n_tokens_from_state(state.get(), segment);
    tokens.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const whisper_token_data data = whisper_full_get_token_data_from_state(state.get(), segment, i);
        const char *text = whisper_full_get_token_text_from_state(context.get(), state.get(), segment, i);
        // A token can hold only part of a multi-byte character, so its text is made valid on its
        // own. A null text becomes an empty string, which keeps one entry for each token index.
        tokens.push_back({text ? quorix::text::lossy_utf8(text) : std::string(), data.t0, data.t1});
    }
    return tokens;
}

}  // namespace veska::whisper::api
