// An engine state for tests of the dispatcher and the server loop, on a private in-memory store.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "server/engine_state.h"
#include "store/store.h"

namespace veska::server {

inline EngineState test_state() {
    auto store = store::open(":memory:");
    if (!store) {
        std::fprintf(stderr, "cannot open the in-memory store: %s\n", store.error().text().c_str());
        std::abort();
    }
    return EngineState(std::move(store).value());
}

}  // namespace veska::server
