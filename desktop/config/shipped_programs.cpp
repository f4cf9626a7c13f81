#include "config/shipped_programs.h"

#include <system_error>

namespace quorix::config {

std::filesystem::path shipped_program_in(const std::filesystem::path &executable_directory, std::string_view entry) {
    return executable_directory / std::filesystem::path(entry).filename();
}

Result<std::filesystem::path> shipped_program(std::string_view entry) {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("Could not find the desktop executable: " + error.message());
    return shipped_program_in(executable.parent_path(), entry);
}

}  // namespace quorix::config
