// The engine's readiness line: the first line it writes, an "engine.ready" event whose payload names
// protocol version 0. The checks run in a fixed order and each has its own sentence, so a user can tell an
// engine that is not ours from one that is too new.
#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorix::recorder {

// The line's payload, or the sentence of the first check it fails.
Result<nlohmann::json> check_readiness(std::string_view line);

}  // namespace quorix::recorder
