// Cost of one transcription as the engine runs it: the whole whisper.cpp run over a recording (language
// detection, encoder, beam-search decoder with the tier's settings, token timestamps) and, separately, one
// encoder pass, at whisper.cpp's default thread count and at the tier's. The models are the catalogue's tiny
// and small architectures with random weights: they cost what the real models cost to encode, while their
// decoders produce meaningless text of a dozen or so tokens per window.
//
// Usage: transcription_bench [WAV = tests/data/audio/jfk.wav [ROUNDS = 3 [MODEL...= tiny small]]]
// Model files are made on first use under build/bench-models with veska-make-test-model (beside this
// program), from the tensor-less headers in tests/data/whisper.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <whisper.h>

#include "capture/resample.h"
#include "capture/wav.h"
#include "hardware/hardware_profile.h"
#include "vocabulary/vocabulary.h"
#include "whisper/transcription.h"
#include "whisper/whisper_api.h"
#include "whisper_bench.h"

namespace {

namespace fs = std::filesystem;
namespace api = veska::whisper::api;
using veska::bench::Clock;
using veska::bench::median;
using veska::bench::model_file;
using veska::bench::ms_since;

struct Row {
    std::string model;
    int threads = 0;
    double run_ms = 0, encode_ms = 0, audio_s = 0;
    int segments = 0;
    std::size_t chars = 0;
};

// Median of `rounds` whole runs and of `rounds` single encoder passes, each with a fresh state.
bool measure(const api::Context &context, const std::vector<float> &audio, api::RunParameters parameters,
             int rounds, Row &row) {
    std::vector<double> runs, encodes;
    for (int i = 0; i < rounds; ++i) {
        // A whole run as a transcription makes it: a fresh state, then the run.
        const auto start = Clock::now();
        auto state = api::create_state(context);
        if (!state) return false;
        auto ran = api::run_full(context, *state.value(), parameters, audio);
        runs.push_back(ms_since(start));
        if (!ran) {
            std::fprintf(stderr, "run failed: %s\n", ran.error().c_str());
            return false;
        }
        row.segments = api::segment_count(*state.value());
        row.chars = 0;
        for (int s = 0; s < row.segments; ++s) row.chars += api::segment_text(*state.value(), s).value_or("").size();
    }
    for (int i = 0; i < rounds; ++i) {
        whisper_state *state = whisper_init_state(context.get());
        if (state == nullptr) return false;
        if (whisper_pcm_to_mel_with_state(context.get(), state, audio.data(), static_cast<int>(audio.size()),
                                          parameters.threads) != 0) {
            whisper_free_state(state);
            return false;
        }
        const auto start = Clock::now();
        const int encoded = whisper_encode_with_state(context.get(), state, 0, parameters.threads);
        encodes.push_back(ms_since(start));
        whisper_free_state(state);
        if (encoded != 0) return false;
    }
    row.run_ms = median(runs);
    row.encode_ms = median(encodes);
    row.threads = parameters.threads;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const fs::path wav_path = argc > 1 ? fs::path(argv[1]) : fs::path(QUORIX_TEST_DATA_DIR) / "audio" / "jfk.wav";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path bin_dir = fs::absolute(fs::path(argv[0])).parent_path();
    api::install_log_sink();

    auto wav = veska::capture::read_wav(wav_path);
    if (!wav) {
        std::fprintf(stderr, "%s: %s\n", wav_path.c_str(), wav.error().c_str());
        return 1;
    }
    const auto audio = veska::capture::to_transcription_input(wav->samples, wav->sample_rate, wav->channels);
    const double audio_s = static_cast<double>(audio.size()) / 16000.0;

    const auto profile = quorix::meetings_core::HardwareProfile::detect();
    const auto tuning = profile.get_whisper_config();
    std::printf("%s\n", quorix::meetings_core::to_string(profile).c_str());
    std::printf("whisper.cpp: %s\n", whisper_print_system_info());
    std::printf("audio: %s, %.2f s; beam size %zu, temperature %.1f, language detected; median of %d rounds\n",
                wav_path.filename().c_str(), audio_s, tuning.beam_size, static_cast<double>(tuning.temperature),
                rounds);
    std::printf("prompt: %s\n\n", veska::vocabulary::asr_prompt().c_str());

    std::vector<std::string> models = {"tiny", "small"};
    if (argc > 3) models.assign(argv + 3, argv + argc);

    std::vector<Row> rows;
    for (const std::string &name : models) {
        const fs::path file = model_file(bin_dir, name);
        if (file.empty()) {
            std::fprintf(stderr, "cannot make the %s model (is veska-make-test-model built?)\n", name.c_str());
            return 1;
        }
        api::ContextSettings settings;
        settings.dtw = veska::whisper::dtw_parameters_for_model(name);
        auto context = api::create_context(file, settings);
        if (!context) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), context.error().c_str());
            return 1;
        }
        auto parameters = veska::whisper::run_parameters_for(profile, {}, veska::vocabulary::asr_prompt());
        const int tier_threads = parameters.threads;
        for (int threads : {api::default_thread_count(), tier_threads}) {
            parameters.threads = threads;
            Row row{name};
            row.audio_s = audio_s;
            if (!measure(*context.value(), audio, parameters, rounds, row)) return 1;
            rows.push_back(row);
        }
    }

    std::printf("| model | threads | whole run ms | encoder ms | real-time factor | segments | chars |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto &row : rows) {
        std::printf("| %s | %d | %.0f | %.0f | %.3f | %d | %zu |\n", row.model.c_str(), row.threads, row.run_ms,
                    row.encode_ms, row.run_ms / 1000.0 / row.audio_s, row.segments, row.chars);
    }
    return 0;
}
