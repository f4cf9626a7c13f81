#include "recorder_service/engine_location.h"

#include "base/sentence.h"

#include <cstdlib>
#include <system_error>

namespace quorix::recorder {

RecorderStorage recorder_storage(const std::filesystem::path &data_dir) {
    const auto directory = data_dir / "recorder";
    return {directory, directory / "veska.sqlite", directory / "models"};
}

bool is_executable_file(const std::filesystem::path &path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

Result<std::filesystem::path> resolve_engine_executable() {
    if (const char *configured = std::getenv("QUORIX_VESKA_ENGINE")) {
        std::filesystem::path path(configured);
        if (is_executable_file(path)) return path;
        return fail(with_cause("QUORIX_VESKA_ENGINE does not point to a file", path.string()));
    }
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(with_cause("Could not locate the Quorix application", ec.message()));
    auto parent = self.parent_path();
    if (parent.empty()) parent = ".";
    auto beside = parent / "veska-engine";
    if (is_executable_file(beside)) return beside;
    return fail("The Quorix build does not include the Veska engine");
}

}  // namespace quorix::recorder
