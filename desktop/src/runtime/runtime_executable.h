// Where the workspace runtime's program is, and a free loopback port for it to serve on.
//
// The runtime ships beside the desktop executable as `quorix-qelm-runtime`; QUORIX_QELM_RUNTIME names another
// program instead (tests use it for their stub). The port is only reserved for a moment: the listener is
// closed before the runtime starts, so another process may take the port in between.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace quorix::runtime {

inline constexpr const char *kRuntimeOverrideVariable = "QUORIX_QELM_RUNTIME";
inline constexpr const char *kBundledRuntimeName = "quorix-qelm-runtime";

// QUORIX_QELM_RUNTIME when set (even empty): it must be an absolute path of an existing regular file, links
// followed. Otherwise the bundled program beside the running executable.
Result<std::filesystem::path> runtime_executable();

// A port the system just gave a listener on 127.0.0.1, with that listener closed again.
Result<std::uint16_t> available_loopback_port();

}  // namespace quorix::runtime
