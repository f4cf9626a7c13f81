// Compact JSON writing that never throws.
//
// nlohmann::json objects keep their members in a std::map, so every object is written with its keys in
// ascending byte order at every level. Text that came from outside (speech-recognition tokens can be cut in
// the middle of a UTF-8 sequence) is written with invalid bytes replaced by U+FFFD; non-finite numbers are
// written as null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorix::json {

std::string dump(const nlohmann::json &value);
// The same for answers whose keys keep the order they were inserted in (a wire format that fixes its order).
std::string dump(const nlohmann::ordered_json &value);

// A 32-bit float as the exact 64-bit value it holds, so it prints as that value (0.1f → 0.10000000149011612).
inline nlohmann::json widen(float value) { return static_cast<double>(value); }

}  // namespace quorix::json
