// The engine's diagnostics.
//
// The engine's standard output belongs to the protocol, and its standard error carries only start-up and
// fatal lines plus the warnings of the live recording workers, which the desktop application relays to the
// user's log. Everything else (debug notes, warnings of audio callbacks) goes to a facade with no sink.
#pragma once

#include <string_view>

namespace veska::log {

// Diagnostics without a sink: kept as calls so that the places that would log stay visible.
inline void debug(std::string_view) {}
inline void warning(std::string_view) {}

// One line "veska-engine: {message}" on standard error. Safe from any thread; a failed write is ignored.
void report(std::string_view message);

}  // namespace veska::log
