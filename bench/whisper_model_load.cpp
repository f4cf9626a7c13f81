// Time of WhisperEngine::load_model for one model file: discovery, the size and magic checks and the
// creation of the whisper.cpp context, from a cold engine each round (the file itself stays in the page
// cache after the first round).
//
// Usage: whisper_model_load [MODEL_FILE [CATALOGUE_NAME [ROUNDS]]]
//   defaults: build/test-models/ggml-tiny.bin (the random-weight test model), tiny, 10
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "whisper/whisper_engine.h"

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    const fs::path model = fs::absolute(argc > 1 ? argv[1] : "build/test-models/ggml-tiny.bin");
    const std::string name = argc > 2 ? argv[2] : "tiny";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    if (!fs::exists(model)) {
        std::fprintf(stderr, "no model file at %s (make one with build/bin/veska-make-test-model)\n", model.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("whisper-load-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::create_symlink(model, dir / ("ggml-" + name + ".bin"));

    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto engine = veska::whisper::WhisperEngine::new_with_models_dir(dir, {});
        if (!engine) return 1;
        const auto start = std::chrono::steady_clock::now();
        auto loaded = engine.value()->load_model(name);
        const auto end = std::chrono::steady_clock::now();
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            fs::remove_all(dir);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    fs::remove_all(dir);
    std::sort(ms.begin(), ms.end());
    std::printf("load_model(%s) from %s: min %.1f ms, median %.1f ms, max %.1f ms over %d rounds\n", name.c_str(),
                model.c_str(), ms.front(), ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}
