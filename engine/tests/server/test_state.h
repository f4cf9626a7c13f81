// An engine state for tests of the dispatcher and the server loop, on a private in-memory store, with a
// Whisper engine whose models directory does not exist (every model is missing).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "server/engine_state.h"
#include "store/store.h"
#include "whisper/whisper_engine.h"

namespace veska::server {

inline EngineState test_state() {
    auto store = store::open(":memory:");
    if (!store) {
        std::fprintf(stderr, "cannot open the in-memory store: %s\n", store.error().text().c_str());
        std::abort();
    }
    auto whisper = whisper::WhisperEngine::new_with_models_dir("/nonexistent/veska-test-models", {});
    if (!whisper) {
        std::fprintf(stderr, "cannot create the Whisper engine: %s\n", whisper.error().c_str());
        std::abort();
    }
    return EngineState(std::move(store).value(), std::move(whisper).value());
}

}  // namespace veska::server
