// Where the time of one live chunk goes, one setting at a time, and the thread count that suits this machine:
//
//   build/bin/live_chunk_bench [ROUNDS = 5 [MODEL... = tiny small]]
//   build/bin/live_chunk_bench reuse [MODEL... = tiny]
//
// The second form times nothing: it only asks whether a run state may be kept from one run to the next (see
// check_state_reuse), so it can run on a busy machine.
//
// Each row transcribes ROUNDS consecutive 2 s chunks of speech (jfk.wav and the espeak sentence in turn)
// with the vocabulary prompt and the tier's beam size and temperature, and prints the time per chunk
// (median, fastest, slowest). The rows change one thing after another, starting from the settings of an
// ordinary transcription: the model's context with DTW alignment (so without flash attention), the tier's
// threads, the language detected, the whole 30 s encoder window, a fresh run state per chunk. Then:
// - the memory a second context of the same model takes (the live context: no DTW, flash attention only with
//   a GPU back end);
// - the thread sweep over the live settings (first), which the live thread table comes from;
// - the encoder window sized to the chunk, on either context;
// - the live settings the engine uses (live_run_parameters), the first run after loading against the later
//   ones, and whether a reused run state gives the text and confidence of a fresh one.
// Models are random-weight files (made on first use, see whisper_bench.h): they cost what the real models
// cost to encode, while their decoders run to the token limit on most chunks.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hardware/hardware_profile.h"
#include "vocabulary/vocabulary.h"
#include "whisper/alignment.h"
#include "whisper/live_tuning.h"
#include "whisper/transcription.h"
#include "whisper/whisper_api.h"
#include "whisper_bench.h"

namespace {

namespace api = veska::whisper::api;
namespace bench = veska::bench;
using bench::Clock;

constexpr std::size_t kChunk = 32000;  // 2 s at 16 kHz

struct Timing {
    double median = 0, fastest = 0, slowest = 0;
};

// The text and confidence of a finished run (the mean of its segments' confidences).
struct Outcome {
    std::string text;
    float confidence = 0;
    bool operator==(const Outcome &) const = default;
};

Outcome outcome_of(const api::State &state) {
    Outcome outcome;
    float sum = 0;
    int counted = 0;
    for (int s = 0; s < api::segment_count(state); ++s) {
        outcome.text += api::segment_text(state, s).value_or("");
        if (auto c = veska::whisper::segment_confidence(api::segment_token_probabilities(state, s))) {
            sum += *c;
            ++counted;
        }
    }
    outcome.confidence = counted ? sum / static_cast<float>(counted) : 0.0f;
    return outcome;
}

class Chunks {
public:
    Chunks(const std::vector<float> &speech, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            chunks_.emplace_back(speech.begin() + static_cast<long>(i * kChunk),
                                 speech.begin() + static_cast<long>((i + 1) * kChunk));
    }
    const std::vector<std::vector<float>> &all() const { return chunks_; }

private:
    std::vector<std::vector<float>> chunks_;
};

// Runs every chunk with `parameters` (a fresh state per chunk, or one reused state) and times each run.
Timing time_chunks(const api::Context &context, const Chunks &chunks, const api::RunParameters &parameters,
                   bool reuse_state = false) {
    std::vector<double> ms;
    std::unique_ptr<api::State> kept;
    for (const auto &chunk : chunks.all()) {
        const auto start = Clock::now();
        if (!reuse_state || !kept) {
            auto state = api::create_state(context);
            if (!state) {
                std::fprintf(stderr, "%s\n", state.error().c_str());
                std::exit(1);
            }
            kept = std::move(state).value();
        }
        if (auto ran = api::run_full(context, *kept, parameters, chunk); !ran) {
            std::fprintf(stderr, "run failed: %s\n", ran.error().c_str());
            std::exit(1);
        }
        ms.push_back(bench::ms_since(start));
    }
    std::sort(ms.begin(), ms.end());
    return {bench::median(ms), ms.front(), ms.back()};
}

void row(const std::string &what, const Timing &t, double reference) {
    std::printf("| %s | %.0f | %.0f | %.0f | %.2f |\n", what.c_str(), t.median, t.fastest, t.slowest,
                reference > 0 ? t.median / reference : 1.0);
    std::fflush(stdout);
}

std::unique_ptr<api::Context> load(const bench::fs::path &file, const api::ContextSettings &settings) {
    auto context = api::create_context(file, settings);
    if (!context) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), context.error().c_str());
        std::exit(1);
    }
    return std::move(context).value();
}

void bench_model(const bench::fs::path &bin_dir, const std::string &name, const Chunks &chunks) {
    const bench::fs::path file = bench::model_file(bin_dir, name);
    if (file.empty()) {
        std::fprintf(stderr, "cannot make the %s model (is veska-make-test-model built?)\n", name.c_str());
        std::exit(1);
    }
    const auto profile = quorix::meetings_core::HardwareProfile::detect();
    const std::string prompt = veska::vocabulary::asr_prompt();

    const double before = bench::resident_mib();
    api::ContextSettings whole;  // what an ordinary transcription loads
    whole.dtw = veska::whisper::dtw_parameters_for_model(name);
    const auto dtw_context = load(file, whole);
    const double with_one = bench::resident_mib();
    api::ContextSettings live;
    live.flash_attention = veska::whisper::live_flash_attention(profile.has_gpu_acceleration);
    const auto live_context = load(file, live);
    const double with_two = bench::resident_mib();
    api::ContextSettings flash;
    flash.flash_attention = true;
    const auto flash_context = live.flash_attention ? nullptr : load(file, flash);
    std::printf("\n%s: resident memory %.0f MiB before loading, %.0f MiB with the DTW context, %.0f MiB with a "
                "second (live) context: +%.0f MiB\n",
                name.c_str(), before, with_one, with_two, with_two - with_one);

    // The first run of each context, on a fresh state, before anything else ran on it.
    auto parameters = veska::whisper::live_run_parameters(profile, kChunk, {std::string("en"), false}, prompt);
    {
        const Chunks first(chunks.all().front(), 1);
        std::printf("first run after loading (live settings, live context): %.0f ms\n",
                    time_chunks(*live_context, first, parameters).median);
    }

    // The thread sweep first: on a loaded machine it is the row that matters most and the others take long.
    std::printf("| %s, %zu chunks of 2 s, live context, language given | median ms | fastest | slowest | of 4 threads |\n"
                "|---|---|---|---|---|\n",
                name.c_str(), chunks.all().size());
    Timing at_four;
    for (int threads : {4, 1, 2, 6, 8, 12, 16}) {
        api::RunParameters swept = parameters;
        swept.threads = threads;
        const Timing t = time_chunks(*live_context, chunks, swept);
        if (threads == 4) at_four = t;
        row(std::to_string(threads) + " threads", t, at_four.median);
    }

    std::printf("| %s, %zu chunks of 2 s | median ms | fastest | slowest | of the first row |\n|---|---|---|---|---|\n",
                name.c_str(), chunks.all().size());
    api::RunParameters ordinary = veska::whisper::run_parameters_for(profile, {}, prompt);
    const Timing reference = time_chunks(*dtw_context, chunks, ordinary);
    row("ordinary settings: DTW context, " + std::to_string(ordinary.threads) + " threads, language detected",
        reference, reference.median);
    api::RunParameters given = ordinary;
    given.language = "en";
    row("language given", time_chunks(*dtw_context, chunks, given), reference.median);
    row("live context (no DTW), language detected", time_chunks(*live_context, chunks, ordinary), reference.median);
    row("live context, language given", time_chunks(*live_context, chunks, given), reference.median);

    api::RunParameters windowed = parameters;
    windowed.audio_context = veska::whisper::encoder_window_for(kChunk);
    const std::string window = "encoder window " + std::to_string(windowed.audio_context);
    row("live context, language given, live threads, " + window, time_chunks(*live_context, chunks, windowed),
        reference.median);
    if (flash_context)
        row("the same with flash attention", time_chunks(*flash_context, chunks, windowed), reference.median);
    api::RunParameters windowed_detect = windowed;
    windowed_detect.language.reset();
    row("live context, language detected, live threads, " + window,
        time_chunks(*live_context, chunks, windowed_detect), reference.median);
    row("DTW context, language given, live threads, " + window, time_chunks(*dtw_context, chunks, windowed),
        reference.median);

    row("the engine's live settings (" + std::to_string(parameters.threads) + " threads, window " +
            std::to_string(parameters.audio_context) + "), fresh state",
        time_chunks(*live_context, chunks, parameters), reference.median);
    row("the same, one reused state", time_chunks(*live_context, chunks, parameters, true), reference.median);

    // A reused state against a fresh one, chunk by chunk: same text and confidence?
    std::size_t same = 0;
    auto reused = api::create_state(*live_context);
    for (const auto &chunk : chunks.all()) {
        auto fresh = api::create_state(*live_context);
        if (!fresh || !reused || !api::run_full(*live_context, *fresh.value(), parameters, chunk) ||
            !api::run_full(*live_context, *reused.value(), parameters, chunk))
            std::exit(1);
        if (outcome_of(*fresh.value()) == outcome_of(*reused.value())) ++same;
    }
    std::printf("a reused state gave the text and confidence of a fresh state on %zu of %zu chunks\n", same,
                chunks.all().size());
}

// Whether a kept run state gives each run the text and confidence of a fresh state: jfk.wav in 2 s chunks and
// whole, with the engine's live settings on the live context, each run once on a fresh state and once on a
// state that has already run (the warm-up's silence first, then every earlier run). Prints every run and
// returns how many differed.
int check_state_reuse(const bench::fs::path &bin_dir, const std::vector<std::string> &models) {
    const auto jfk = bench::read_16k(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    std::vector<std::pair<std::string, std::vector<float>>> runs;
    for (std::size_t at = 0; at + kChunk <= jfk.size(); at += kChunk)
        runs.emplace_back("jfk.wav " + std::to_string(at / 16000) + "-" + std::to_string(at / 16000 + 2) + " s",
                          std::vector<float>(jfk.begin() + static_cast<long>(at), jfk.begin() + static_cast<long>(at + kChunk)));
    runs.emplace_back("jfk.wav whole", jfk);

    const auto profile = quorix::meetings_core::HardwareProfile::detect();
    const std::string prompt = veska::vocabulary::asr_prompt();
    int differed = 0;
    for (const auto &name : models) {
        const bench::fs::path file = bench::model_file(bin_dir, name);
        if (file.empty()) {
            std::fprintf(stderr, "cannot make the %s model (is veska-make-test-model built?)\n", name.c_str());
            std::exit(1);
        }
        api::ContextSettings live;
        live.flash_attention = veska::whisper::live_flash_attention(profile.has_gpu_acceleration);
        const auto context = load(file, live);
        auto kept = api::create_state(*context);
        const std::vector<float> silence(kChunk, 0.0f);
        if (!kept || !api::run_full(*context, *kept.value(), veska::whisper::live_run_parameters(
                                                                   profile, kChunk, {std::string("en"), false}, prompt),
                                    silence))
            std::exit(1);
        std::printf("\n%s, live context, language given:\n", name.c_str());
        for (const auto &[what, audio] : runs) {
            const auto parameters =
                veska::whisper::live_run_parameters(profile, audio.size(), {std::string("en"), false}, prompt);
            auto fresh = api::create_state(*context);
            if (!fresh || !api::run_full(*context, *fresh.value(), parameters, audio) ||
                !api::run_full(*context, *kept.value(), parameters, audio))
                std::exit(1);
            const Outcome a = outcome_of(*fresh.value());
            const Outcome b = outcome_of(*kept.value());
            if (!(a == b)) ++differed;
            std::printf("%s: %s; confidence fresh %.6f, kept %.6f; text fresh %zu bytes, kept %zu bytes, %s\n",
                        what.c_str(), a == b ? "same" : "DIFFERENT", a.confidence, b.confidence, a.text.size(),
                        b.text.size(), a.text == b.text ? "equal" : "not equal");
            std::fflush(stdout);
        }
    }
    std::printf("runs on a kept state that differed from a fresh state: %d\n", differed);
    return differed;
}

}  // namespace

int main(int argc, char **argv) {
    const bench::fs::path program_dir = bench::fs::absolute(bench::fs::path(argv[0])).parent_path();
    if (argc > 1 && std::string(argv[1]) == "reuse") {
        api::install_log_sink();
        std::vector<std::string> models = {"tiny"};
        if (argc > 2) models.assign(argv + 2, argv + argc);
        return check_state_reuse(program_dir, models) == 0 ? 0 : 1;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> models = {"tiny", "small"};
    if (argc > 2) models.assign(argv + 2, argv + argc);
    const bench::fs::path &bin_dir = program_dir;
    api::install_log_sink();

    const auto profile = quorix::meetings_core::HardwareProfile::detect();
    std::printf("%s; %u hardware threads; live threads %d\n", quorix::meetings_core::to_string(profile).c_str(),
                std::thread::hardware_concurrency(), veska::whisper::live_threads(profile.cpu_cores));
    const auto speech = bench::speech(2.0 * rounds);
    const Chunks chunks(speech, static_cast<std::size_t>(rounds));
    for (const auto &name : models) bench_model(bin_dir, name, chunks);
    return 0;
}
