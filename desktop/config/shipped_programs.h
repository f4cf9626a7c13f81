// The programs that ship with the desktop application. Each entry is the path the bundle names it by; the
// file itself lies beside the desktop executable under the entry's last component (build/bin/ in a build).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quorix::config {

inline constexpr std::string_view kWorkspaceRuntime = "binaries/quorix-qelm-runtime";
inline constexpr std::string_view kTranscriptionEngine = "binaries/veska-engine";

// Every shipped program; the runtime's two helpers are there for the runtime's own use only.
inline constexpr std::string_view kShippedPrograms[] = {
    kWorkspaceRuntime,
    "binaries/quorix-qelm-runtime-rg",
    "binaries/quorix-qelm-runtime-spawn-helper",
    kTranscriptionEngine,
};

// The entry's file in `executable_directory`.
std::filesystem::path shipped_program_in(const std::filesystem::path &executable_directory, std::string_view entry);

// The entry's file beside the running executable (/proc/self/exe). Fails when that link cannot be read.
Result<std::filesystem::path> shipped_program(std::string_view entry);

}  // namespace quorix::config
